// The transfer trace's file: what it may be opened on without blocking, a write that fails,
// the reopen after a log rotation, and the time stamps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "sim/sim_board.h"
#include "support/captured_log.h"
#include "usb/ft_driver.h"

namespace {

namespace fs = std::filesystem;

class FtTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(true);
    dir_ = fs::temp_directory_path() /
           ("prbs_trace_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetFtDriver(&board_);
    ASSERT_EQ(FT_Open(0, &handle_), FT_OK);
  }
  void TearDown() override {
    CloseFtTrace();
    SetFtDriver(nullptr);
    fs::remove_all(dir_);
  }
  void Write(uint8_t byte) {
    DWORD n = 0;
    EXPECT_EQ(FT_Write(handle_, &byte, 1, &n), FT_OK);
  }

  fs::path dir_;
  sim::SimBoard board_;
  FT_HANDLE handle_ = kNoDevice;
};

// The stamp is "%.6f" of the seconds, made without printf (so without the locale's comma).
TEST_F(FtTraceTest, StampsAreSecondsWithSixDecimals) {
  const fs::path trace = dir_ / "t.log";
  ASSERT_TRUE(OpenFtTrace(trace.string()));
  const struct {
    double at;
    const char* line;
  } cases[] = {
      {0, "0.000000 W 01"},
      {0.000001, "0.000001 W 02"},
      {0.480134, "0.480134 W 03"},
      {0.9999996, "1.000000 W 04"},    // rounds to the microsecond
      {10.0000004, "10.000000 W 05"},  // and down
      {123456.789012, "123456.789012 W 06"},
  };
  std::vector<std::string> expected;
  uint8_t b = 1;
  for (const auto& c : cases) {
    UseVirtualClock(true);  // back to 0
    AdvanceVirtualClock(c.at);
    Write(b++);
    expected.push_back(c.line);
  }
  CloseFtTrace();
  EXPECT_EQ(FileLines(trace), expected);
}

// Nothing the operator can name makes the open wait: a FIFO without a reader is refused at
// once (and the program runs without the trace); only a FIFO already read is taken.
TEST_F(FtTraceTest, OpensWithoutBlockingOrIsRefusedWithTheReason) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socketPath = dir_ / "sock";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const struct {
    fs::path path;
    bool opens;
    const char* why;
  } cases[] = {
      {fifo, false, "FIFO that no program reads"},
      {dir_, false, "Is a directory"},
      {dir_ / "no" / "such.log", false, "No such file or directory"},
      {socketPath, false, ""},
      {"/dev/null", true, ""},
      {dir_ / "new.log", true, ""},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(OpenFtTrace(c.path.string(), &why), c.opens) << c.path;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    CloseFtTrace();
  }
  close(sock);

  // With a reader the FIFO is a trace like any other.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(OpenFtTrace(fifo.string()));
  Write(0xA5);
  FlushFtTrace();
  char buf[64] = {};
  const ssize_t n = read(reader, buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "0.000000 W A5\n");
  CloseFtTrace();
  close(reader);
}

// A full disk: told once on the log, the transfers go on, and nothing grows meanwhile.
TEST_F(FtTraceTest, AWriteThatFailsIsToldOnceAndTheTransfersGoOn) {
  CapturedLog log;
  ASSERT_TRUE(OpenFtTrace("/dev/full"));
  for (int round = 0; round < 3; ++round) {
    for (uint8_t b = 0; b < 50; ++b) Write(b);
    FlushFtTrace();
  }
  CloseFtTrace();
  EXPECT_EQ(log.Count("cannot be written (No space left on device)"), 1);
  EXPECT_EQ(log.Count("/dev/full"), 1);
}

// After a log rotation moved the file away, a reopen starts a new one under the same name; no
// line is lost or doubled.
TEST_F(FtTraceTest, ReopenStartsANewFileUnderTheSameName) {
  const fs::path trace = dir_ / "t.log";
  std::string why = "x";
  EXPECT_FALSE(ReopenFtTrace(&why));  // nothing open: nothing to reopen, and no failure
  EXPECT_EQ(why, "");
  ASSERT_TRUE(OpenFtTrace(trace.string()));
  Write(1);
  Write(2);
  fs::rename(trace, dir_ / "t.log.old");
  Write(3);  // still waiting when the file moves: it belongs to the old file
  ASSERT_TRUE(ReopenFtTrace(&why)) << why;
  Write(4);
  CloseFtTrace();
  EXPECT_EQ(FileLines(dir_ / "t.log.old"),
            (std::vector<std::string>{"0.000000 W 01", "0.000000 W 02", "0.000000 W 03"}));
  EXPECT_EQ(FileLines(trace), (std::vector<std::string>{"0.000000 W 04"}));

  // A name that can no longer be opened: the trace is off, the program goes on.
  fs::remove(trace);
  ASSERT_TRUE(OpenFtTrace(trace.string()));
  fs::remove(trace);
  fs::create_directory(trace);
  EXPECT_FALSE(ReopenFtTrace(&why));
  EXPECT_NE(why.find("Is a directory"), std::string::npos) << why;
  Write(5);
}

}  // namespace
