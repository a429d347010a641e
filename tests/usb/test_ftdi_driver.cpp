// The FT_ front-end (no backend, forwarding, the transfer trace) and the libftdi backend on a
// machine without the bridge.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "sim/sim_board.h"
#include "support/captured_log.h"
#include "usb/ft_driver.h"
#include "usb/ftdi_backend.h"

namespace {

namespace fs = std::filesystem;

// Every operation, called on a handle that no backend issued.
struct Op {
  // Shown after a failed expectation, so a failure inside the loops names the operation.
  const char* name;
  // Takes the handle as an argument, so the same table can be run on handle 0 with no backend and
  // on several bad handles with libftdi.
  std::function<FT_STATUS(FT_HANDLE)> call;
  // False for the two listing calls and FT_Open, which ignore the argument. It selects the
  // expected error: FT_INVALID_HANDLE when true, FT_DEVICE_NOT_FOUND when false and no backend is
  // set.
  bool needsHandle;
};

// The out-parameters are static because the lambdas run after this function has returned, and
// statics need no capture. The operations overwrite each other's results, so callers can check
// only the returned status.
std::vector<Op> AllOps() {
  static DWORD d;
  static WORD w;
  static UCHAR buf[64];
  return {
      {"CreateDeviceInfoList", [](FT_HANDLE) { return FT_CreateDeviceInfoList(&d); }, false},
      {"GetDeviceInfoList",
       [](FT_HANDLE) {
         FT_DEVICE_LIST_INFO_NODE n[2];
         return FT_GetDeviceInfoList(n, 2, &d);
       },
       false},
      {"Open",
       [](FT_HANDLE) {
         FT_HANDLE h;
         return FT_Open(0, &h);
       },
       false},
      {"Close", [](FT_HANDLE h) { return FT_Close(h); }, true},
      {"GetStatus", [](FT_HANDLE h) { return FT_GetStatus(h, &d, &d, &d); }, true},
      {"CyclePort", [](FT_HANDLE h) { return FT_CyclePort(h); }, true},
      {"GetDriverVersion", [](FT_HANDLE h) { return FT_GetDriverVersion(h, &d); }, true},
      {"ResetDevice", [](FT_HANDLE h) { return FT_ResetDevice(h); }, true},
      {"SetUSBParameters", [](FT_HANDLE h) { return FT_SetUSBParameters(h, 16384, 16384); }, true},
      {"SetChars", [](FT_HANDLE h) { return FT_SetChars(h, 0, 0, 0, 0); }, true},
      {"SetTimeouts", [](FT_HANDLE h) { return FT_SetTimeouts(h, 160, 160); }, true},
      {"SetDeadmanTimeout", [](FT_HANDLE h) { return FT_SetDeadmanTimeout(h, 240); }, true},
      {"SetLatencyTimer", [](FT_HANDLE h) { return FT_SetLatencyTimer(h, 1); }, true},
      {"SetFlowControl", [](FT_HANDLE h) { return FT_SetFlowControl(h, 0, 0, 0); }, true},
      {"SetBreakOff", [](FT_HANDLE h) { return FT_SetBreakOff(h); }, true},
      {"SetBitMode", [](FT_HANDLE h) { return FT_SetBitMode(h, 0, 2); }, true},
      {"Purge", [](FT_HANDLE h) { return FT_Purge(h, 3); }, true},
      {"Write", [](FT_HANDLE h) { return FT_Write(h, buf, 2, &d); }, true},
      {"GetQueueStatus", [](FT_HANDLE h) { return FT_GetQueueStatus(h, &d); }, true},
      {"Read", [](FT_HANDLE h) { return FT_Read(h, buf, 2, &d); }, true},
      {"ReadEE", [](FT_HANDLE h) { return FT_ReadEE(h, 1, &w); }, true},
      {"WriteEE", [](FT_HANDLE h) { return FT_WriteEE(h, 1, 0); }, true},
      {"EE_UASize", [](FT_HANDLE h) { return FT_EE_UASize(h, &d); }, true},
      {"EE_UARead", [](FT_HANDLE h) { return FT_EE_UARead(h, buf, 54, &d); }, true},
      {"EE_UAWrite", [](FT_HANDLE h) { return FT_EE_UAWrite(h, buf, 54); }, true},
  };
}

class FtFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts the clock at 0, which the exact time stamps expected below depend on.
    UseVirtualClock(true);
    dir_ = fs::temp_directory_path() /
           ("prbs_ft_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The trace is closed before its folder is removed. The simulated boards are locals of the
    // test bodies and already destroyed here, so the driver pointer is cleared before another test
    // can call through it.
    CloseFtTrace();
    SetFtDriver(nullptr);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(FtFrontEndTest, WithoutBackendEverythingFails) {
  SetFtDriver(nullptr);
  for (const Op& op : AllOps()) {
    EXPECT_EQ(op.call(0), op.needsHandle ? FT_INVALID_HANDLE : FT_DEVICE_NOT_FOUND) << op.name;
  }
  DWORD v = 7;
  // Takes no handle and is therefore not in the table.
  EXPECT_EQ(FT_GetLibraryVersion(&v), FT_DEVICE_NOT_FOUND);
  // Counts out are cleared so that a caller never sees stale numbers.
  DWORD written = 7;
  EXPECT_NE(FT_Write(0, "ab", 2, &written), FT_OK);
  EXPECT_EQ(written, 0u);
}

TEST_F(FtFrontEndTest, TraceLinesShowTimeDirectionAndBytes) {
  sim::SimBoard board;
  SetFtDriver(&board);
  const fs::path trace = dir_ / "trace.txt";
  { std::ofstream(trace) << "earlier run\n"; }
  // The line already in the file must come first in the result: opening appends and does not
  // truncate.
  ASSERT_TRUE(OpenFtTrace(trace.string()));
  FT_HANDLE h = kNoDevice;
  ASSERT_EQ(FT_Open(0, &h), FT_OK);
  // The open and these set-up calls leave no line in the trace; only writes and reads do. The 160
  // ms time-out set here reappears in the stamp of the short read.
  FT_SetTimeouts(h, 160, 160);
  FT_SetBitMode(h, 0, 0);
  FT_SetBitMode(h, 0, 2);
  AdvanceVirtualClock(0.512345);
  const uint8_t frame[] = {0x80, 0x78, 0xFB, 0x82, 0x63, 0x7F, 0x11, 0x02, 0x00, 0x00, 0x00,
                           0x02, 0x82, 0x63, 0x7F, 0x80, 0x78, 0xFB, 0x82, 0x67, 0x7F};
  DWORD n = 0;
  ASSERT_EQ(FT_Write(h, frame, sizeof frame, &n), FT_OK);
  const uint8_t readPort[] = {0x81, 0x83};
  // 0.512345 + 1.5 gives the 2.012345 of the next write.
  AdvanceVirtualClock(1.5);
  FT_Write(h, readPort, 2, &n);
  // Five bytes are asked for and two arrive, so the read waits out its 160 ms and is stamped at
  // its end: 2.012345 + 0.160 = 2.172345. The bytes 78 and 67 are the values that the last 0x80
  // and 0x82 commands in the frame put on the two ports.
  uint8_t buf[8];
  FT_Read(h, buf, 5, &n);  // two bytes come, after the time-out
  // A failed write still gets its line, but with no bytes after the W.
  board.InjectWriteStatus(FT_IO_ERROR);
  FT_Write(h, readPort, 2, &n);
  CloseFtTrace();
  FT_Write(h, readPort, 2, &n);  // not traced

  EXPECT_EQ(FileLines(trace),
            (std::vector<std::string>{
                "earlier run",
                "0.512345 W 80 78 FB 82 63 7F 11 02 00 00 00 02 82 63 7F 80 78 FB 82 67 7F",
                "2.012345 W 81 83", "2.172345 R 78 67", "2.172345 W"}));
  // Missing parent folders are not created; the open fails.
  EXPECT_FALSE(OpenFtTrace((dir_ / "no" / "such" / "dir" / "t.txt").string()));
}

// The trace stays within its limit on disk: the full file becomes FILE.1 and FILE starts
// again, so the latest lines are always kept.
TEST_F(FtFrontEndTest, TraceRotatesAtItsLimit) {
  sim::SimBoard board;
  SetFtDriver(&board);
  const fs::path trace = dir_ / "trace.txt";
  { std::ofstream(trace) << std::string(150, 'x') << "\n"; }
  // With its newline a line takes 14 bytes, so 200 bytes hold 14 lines (196). The long line of x
  // written beforehand must be rotated out of both files, or the comparison at the end fails.
  SetFtTraceLimit(200);
  ASSERT_TRUE(OpenFtTrace(trace.string()));
  FT_HANDLE h = kNoDevice;
  ASSERT_EQ(FT_Open(0, &h), FT_OK);
  DWORD n = 0;
  for (uint8_t i = 0; i < 40; ++i) FT_Write(h, &i, 1, &n);  // "0.000000 W 27" is 14 bytes
  CloseFtTrace();
  // Keeps the limit of 200 from carrying over into tests that run later in the same process.
  SetFtTraceLimit(0);
  const fs::path old = dir_ / "trace.txt.1";
  ASSERT_TRUE(fs::exists(old));
  EXPECT_LE(fs::file_size(trace), 200u);
  EXPECT_LE(fs::file_size(old), 200u);
  // The two files hold the latest writes, in order, at least a whole file's worth.
  std::vector<std::string> kept = FileLines(old);
  // FILE.1 holds the older lines, so it is read first to keep the writes in order.
  for (const std::string& l : FileLines(trace)) kept.push_back(l);
  // One full file gives the lower bound of 14. Two files hold at most 28 lines, so some of the 40
  // must be gone.
  ASSERT_GE(kept.size(), 14u);
  ASSERT_LT(kept.size(), 40u);
  for (size_t k = 0; k < kept.size(); ++k) {
    char expect[32];
    // The last line kept must be write 39. With 23 lines kept, for example, the first is 40 - 23 =
    // 17, printed as 11, and the last is 27.
    std::snprintf(expect, sizeof expect, "0.000000 W %02X",
                  static_cast<unsigned>(40 - kept.size() + k));
    EXPECT_EQ(kept[k], expect);
  }
}

// The drift worker traces from its own thread: lines never mix.
TEST_F(FtFrontEndTest, TraceIsWholeLinesUnderTwoThreads) {
  sim::SimBoard board;
  // Two boards give each thread a handle of its own, so the trace is what the threads share.
  board.SetBoards({{'C', "ZORV_KELDORC", "SN0031"}, {'D', "ZORV_KELDORD", "SN0032"}});
  SetFtDriver(&board);
  const fs::path trace = dir_ / "trace.txt";
  ASSERT_TRUE(OpenFtTrace(trace.string()));
  FT_HANDLE a = kNoDevice, b = kNoDevice;
  ASSERT_EQ(FT_Open(0, &a), FT_OK);
  ASSERT_EQ(FT_Open(1, &b), FT_OK);
  auto writer = [](FT_HANDLE h, uint8_t fill) {
    std::vector<uint8_t> bytes(40, fill);
    // Local to each thread, so the count is not shared between them.
    DWORD n;
    for (int i = 0; i < 300; ++i) FT_Write(h, bytes.data(), 40, &n);
  };
  std::thread t1(writer, a, 0xAA), t2(writer, b, 0x55);
  // Both writers must finish before the trace is closed, as later writes would not be traced.
  t1.join();
  t2.join();
  CloseFtTrace();
  // Each alternative accepts 40 bytes of one fill value, so a line that mixes AA and 55 matches
  // neither. The count of 2 x 300 lines catches lost or split ones.
  const std::regex line(R"(\d+\.\d{6} W( AA){40}|\d+\.\d{6} W( 55){40})");
  const auto lines = FileLines(trace);
  EXPECT_EQ(lines.size(), 600u);
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

// ---- the libftdi backend, here without any bridge attached -----------------------------------

TEST(LibFtdiBackendTest, EnumerationWithoutTheBridgeIsEmptyOrAnError) {
  // The test owns the backend and the front-end is given a plain pointer, so the driver is cleared
  // before drv goes out of scope.
  std::unique_ptr<FtDriver> drv = MakeLibFtdiDriver();
  SetFtDriver(drv.get());
  DWORD n = 99;
  // The status is only printed, since either an empty list or an error is accepted; the count must
  // be 0 in both cases.
  const FT_STATUS st = FT_CreateDeviceInfoList(&n);
  EXPECT_EQ(n, 0u) << "status " << st;
  FT_DEVICE_LIST_INFO_NODE list[2];
  // Marker values that show whether entries beyond the reported count are written to.
  list[0].Flags = list[1].Flags = 0xDEAD;
  DWORD count = 99;
  FT_GetDeviceInfoList(list, 2, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list[0].Flags, 0xDEADu);
  FT_HANDLE h = kNoDevice;
  EXPECT_NE(FT_Open(0, &h), FT_OK);
  EXPECT_EQ(h, kNoDevice);
  DWORD v = 0;
  // Unlike the case with no backend at all, the version is available without a device.
  EXPECT_EQ(FT_GetLibraryVersion(&v), FT_OK);
  EXPECT_GE(v >> 16, 1u);  // libftdi 1.x
  SetFtDriver(nullptr);
}

TEST(LibFtdiBackendTest, OperationsOnBadHandlesFailCleanly) {
  std::unique_ptr<FtDriver> drv = MakeLibFtdiDriver();
  SetFtDriver(drv.get());
  // No device has been opened, so none of these values can be a valid handle, including the small
  // ones 0 and 1.
  for (FT_HANDLE h : {FT_HANDLE{0}, FT_HANDLE{1}, FT_HANDLE{-1}, FT_HANDLE{123456}}) {
    for (const Op& op : AllOps()) {
      if (!op.needsHandle) continue;
      EXPECT_EQ(op.call(h), FT_INVALID_HANDLE) << op.name << " on " << h;
    }
  }
  DWORD n = 0;
  // Handle 1 gave FT_INVALID_HANDLE above with proper buffers. Here the null pointer decides the
  // result, so the arguments are checked before the handle.
  EXPECT_EQ(FT_Write(1, nullptr, 4, &n), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_ReadEE(1, 0, nullptr), FT_INVALID_PARAMETER);
  SetFtDriver(nullptr);
}

}  // namespace
