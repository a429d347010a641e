// SPI frames on the wire: exact bytes, length limits, error reports, and two threads sharing
// the bus.
#include <functional>
#include <thread>

#include "spi/lmx2820.h"
#include "spi/spi.h"
#include "spi_test_util.h"
#include "support/bus_fixture.h"

using spitest::Hex;
using spitest::WrittenFrames;

namespace {

class SpiFrameTest : public BusFixture {};

struct WriteCase {
  const char* name;
  std::vector<uint8_t> data;
  int cs;
  const char* frame;
};

const WriteCase kWriteCases[] = {
    {"lmx_register",
     {0x00, 0x00, 0x02},
     LINE_CS_2820,
     "80 78 FB 82 63 7F 11 02 00 00 00 02 82 63 7F 80 78 FB 82 67 7F"},
    {"switch_byte", {0xA5}, LINE_SC_SW, "80 58 FB 82 67 7F 11 00 00 A5 82 67 7F 80 78 FB 82 67 7F"},
    {"dac_update",
     {0x31, 0xB5, 0x30, 0x00},
     LINE_CS_DAC,
     "80 68 FB 82 67 7F 11 03 00 31 B5 30 00 82 67 7F 80 78 FB 82 67 7F"},
};

TEST_F(SpiFrameTest, WriteFramesCarryTheImageAndTheData) {
  OpenBoard();
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    board().ClearLogs();
    wrt_SPI(static_cast<uint16_t>(c.data.size()), c.data.data(), c.cs);
    EXPECT_EQ(WrittenFrames(board()), std::vector<std::string>{c.frame});
    // The chip saw exactly the data while its select was low.
    auto frames = board().SpiLog(c.cs);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].mosi, c.data);
  }
  EXPECT_EQ(board().Switch().Value(), 0xA5);
  EXPECT_EQ(board().Dac().Code(1), 0xB53);
}

TEST_F(SpiFrameTest, ReadFrameSelectsTheChipAndReadsBack) {
  OpenBoard();
  const unsigned char value = 0x5C;
  wrt_SPI(1, &value, LINE_SC_SW);
  board().ClearLogs();

  unsigned char* got = rd_SPI(1, LINE_SC_SW);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got[0], 0x5C);
  EXPECT_EQ(WrittenFrames(board()),
            std::vector<std::string>{"80 58 FB 82 67 7F 21 00 00 80 78 FB 82 67 7F"});

  board().ClearLogs();
  rd_SPI(1, LINE_CS_DIV);
  EXPECT_EQ(WrittenFrames(board()),
            std::vector<std::string>{"80 70 FB 82 67 7F 21 00 00 80 78 FB 82 67 7F"});
  // The reply is read 3 ms after the frame went out.
  auto log = board().TransferLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[1].write);
  EXPECT_NEAR(log[1].time - log[0].time, 0.003, 1e-9);
}

TEST_F(SpiFrameTest, LongFrameIsOneWriteWithSixteenBitLength) {
  OpenBoard();
  std::vector<uint8_t> words;
  for (int i = 0; i < 100; ++i) {
    const int code = 40 * i;
    words.insert(words.end(),
                 {static_cast<uint8_t>(0x30 | (i % 4)), static_cast<uint8_t>(code >> 4),
                  static_cast<uint8_t>((code & 0xF) << 4)});
  }
  wrt_SPI_F(300, words.data(), LINE_CS_DAC);

  auto log = board().TransferLog();
  ASSERT_EQ(log.size(), 1u);
  const std::vector<uint8_t>& f = log[0].bytes;
  ASSERT_EQ(f.size(), 318u);
  EXPECT_EQ(f[7], 0x2B);
  EXPECT_EQ(f[8], 0x01);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 9, f.begin() + 309), words);
  EXPECT_EQ(Hex(std::vector<uint8_t>(f.end() - 9, f.end())), "82 67 7F 80 78 FB 82 67 7F");
  EXPECT_EQ(board().Dac().Writes().size(), 100u);
  EXPECT_EQ(board().Dac().Code(3), 40 * 99);
}

// A line set through writeFtBus is carried by every later frame: at the select, at the
// second high-byte set and at the restore.
TEST_F(SpiFrameTest, LineChangedOnTheBusShowsInLaterFrames) {
  OpenBoard();
  writeFtBus(LINE_MUTE_2820, 1);
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    board().ClearLogs();
    const size_t n = c.data.size();
    wrt_SPI(static_cast<uint16_t>(n), c.data.data(), c.cs);
    auto log = board().TransferLog();
    ASSERT_EQ(log.size(), 1u);
    const std::vector<uint8_t>& f = log[0].bytes;
    for (size_t offset : {size_t{4}, 10 + n, 16 + n}) {
      EXPECT_TRUE(f[offset] & 0x08) << "offset " << offset;
    }
    EXPECT_EQ(f[16 + n], 0x6F);
  }
  EXPECT_TRUE(board().Levels() & (1u << LINE_MUTE_2820));
}

// Requests the bridge would turn into garbage on the bus are refused with a message.
TEST_F(SpiFrameTest, BadLengthsSendNothing) {
  OpenBoard();
  ShowLog();
  const unsigned char data[16] = {};
  unsigned char buffer[16] = {};
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"wrt_SPI: 0 data bytes", [&] { wrt_SPI(0, data, LINE_CS_DAC); }},
      {"wrt_SPI: 9 data bytes", [&] { wrt_SPI(9, data, LINE_CS_DAC); }},
      {"wrt_SPI_F: 0 data bytes", [&] { wrt_SPI_F(0, data, LINE_CS_DAC); }},
      {"wrt_SPI_F: 65537 data bytes", [&] { wrt_SPI_F(65537, data, LINE_CS_DAC); }},
      {"rd_SPI: a read of 0 bytes", [&] { EXPECT_EQ(rd_SPI(0, LINE_SC_SW), nullptr); }},
      {"spi_exchange: 1 out, 0 in",
       [&] { EXPECT_EQ(spi_exchange(LINE_SC_SW, data, 1, buffer, 0, 0), 0u); }},
      {"spi_exchange: 0 out, 65537 in",
       [&] { EXPECT_EQ(spi_exchange(LINE_SC_SW, data, 0, buffer, 65537, 0), 0u); }},
      {"spi_exchange: 65537 out, 1 in",
       [&] { EXPECT_EQ(spi_exchange(LINE_SC_SW, data, 65537, buffer, 1, 0), 0u); }},
  };
  for (const auto& [message, call] : cases) {
    SCOPED_TRACE(message);
    board().ClearLogs();
    std::string before = Log();
    call();
    EXPECT_TRUE(board().TransferLog().empty());
    EXPECT_NE(Log().find(message, before.size()), std::string::npos) << Log();
  }
}

TEST_F(SpiFrameTest, LongestFramesAreSent) {
  OpenBoard();
  std::vector<uint8_t> data(65536, 0);
  wrt_SPI(8, data.data(), LINE_CS_DIV);
  wrt_SPI_F(65536, data.data(), LINE_CS_DIV);
  auto log = board().TransferLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].bytes.size(), 26u);
  EXPECT_EQ(log[1].bytes.size(), 65554u);
  EXPECT_EQ(Hex({log[1].bytes[7], log[1].bytes[8]}), "FF FF");
}

struct WriteFault {
  const char* name;
  std::function<void(sim::SimBoard&)> inject;
  const char* report;
};

TEST_F(SpiFrameTest, WriteFailuresAreReported) {
  OpenBoard();
  const WriteFault faults[] = {
      {"io error", [](sim::SimBoard& b) { b.InjectWriteStatus(FT_IO_ERROR); },
       "IO Error on write\n"},
      {"other status", [](sim::SimBoard& b) { b.InjectWriteStatus(FT_OTHER_ERROR); },
       "FT Status: 18\n"},
      {"short write", [](sim::SimBoard& b) { b.InjectWriteShort(2); },
       "Wrong number of bytes sent.  19 instead of 21.  (wrt_SPI)\n"},
  };
  const unsigned char word[3] = {0x00, 0x64, 0x70};
  for (const WriteFault& f : faults) {
    SCOPED_TRACE(f.name);
    ShowLog();
    std::string before = Log();
    f.inject(board());
    wrt_SPI(3, word, LINE_CS_2820);
    EXPECT_NE(Log().find(f.report, before.size()), std::string::npos) << Log();
  }
  // Hidden debug panel: the same failure leaves no trace in the log.
  debugPanelShown = 0;
  std::string before = Log();
  board().InjectWriteStatus(FT_IO_ERROR);
  wrt_SPI(3, word, LINE_CS_2820);
  EXPECT_EQ(Log(), before);
}

TEST_F(SpiFrameTest, NoDevice) {
  ShowLog();
  ASSERT_EQ(BusHandle(), kNoDevice);
  EXPECT_EQ(rd_SPI(1, LINE_SC_SW), nullptr);
  EXPECT_TRUE(board().TransferLog().empty());

  const unsigned char word[3] = {0x00, 0x64, 0x70};
  wrt_SPI(3, word, LINE_CS_2820);
  const std::string log = Log();
  EXPECT_TRUE(log.find("FT Status: ") != std::string::npos ||
              log.find("IO Error on write\n") != std::string::npos)
      << log;
  EXPECT_NE(log.find("Wrong number of bytes sent.  0 instead of 21.  (wrt_SPI)\n"),
            std::string::npos)
      << log;
  wrt_SPI_F(3, word, LINE_CS_DAC);  // silent
  EXPECT_EQ(Log(), log);
}

// The drift worker's DAC bursts and the user-interface thread's register traffic share the
// bus: every chip must see only whole words, and every read must return its own register.
// A board whose replies take a moment to come back, as over a real USB link: the other
// thread gets the processor while a transaction waits for its reply.
class SlowReplyBoard : public sim::SimBoard {
 public:
  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
    for (int i = 0; i < 20; ++i) std::this_thread::yield();
    return SimBoard::Read(handle, buffer, count, read);
  }
};

TEST_F(SpiFrameTest, TwoThreadsNeverInterleave) {
  SlowReplyBoard slow;
  SetFtDriver(&slow);
  struct Restore {
    sim::SimBoard* board;
    ~Restore() {
      closeUsb();
      SetFtDriver(board);
    }
  } restore{&board()};
  ASSERT_EQ(init_usb(), 1);
  SetHandle(OpenedHandle());
  init_SPI();
  slow.ClearLogs();
  // Both threads do a fixed amount of work, so that what the board saw is known whatever the
  // scheduler makes of them (one core, a loaded machine): how the two interleave is free, the
  // counts are not.
  constexpr int kBursts = 200;
  constexpr int kRounds = 100;
  std::thread worker([&] {
    std::vector<uint8_t> burst;
    for (int i = 0; i < 7; ++i) burst.insert(burst.end(), {0x30, 0xA9, 0x50});
    for (int n = 0; n < kBursts; ++n) {
      wrt_SPI_F(static_cast<uint32_t>(burst.size()), burst.data(), LINE_CS_DAC);
    }
  });

  int wrongReads = 0;
  int portReads = 0;
  for (int i = 0; i < kRounds; ++i) {
    const int reg = 38 + i % 6;
    const int value = (i * 0x1357) & 0xFFFF;
    pll_write(reg, value);
    if (pll_read(reg) != value) ++wrongReads;
    if (i % 20 == 0) {
      writeFtBus(LINE_PH_SYNC_IN, (i / 20) % 2);
      ++portReads;
    }
  }
  worker.join();

  EXPECT_EQ(wrongReads, 0);
  int dacFrames = 0;
  for (const sim::SpiFrame& f : slow.SpiLog()) {
    if (f.csLine == LINE_CS_2820) {
      EXPECT_EQ(f.mosi.size(), 3u);
    } else if (f.csLine == LINE_CS_DAC) {
      ++dacFrames;
      ASSERT_EQ(f.mosi.size() % 3, 0u);
      for (size_t k = 0; k < f.mosi.size(); k += 3) EXPECT_EQ(f.mosi[k] & 0xF0, 0x30);
    } else {
      ADD_FAILURE() << "frame on line " << f.csLine;
    }
  }
  EXPECT_EQ(dacFrames, kBursts);
  EXPECT_EQ(slow.Dac().Code(0), 0xA95);

  // On the wire, a transaction of several transfers is never split by a burst: a register
  // read frame is followed by its reply, a port read command by its reply and the port write.
  const auto log = slow.TransferLog();
  int transactions = 0;
  for (size_t k = 0; k < log.size(); ++k) {
    const std::vector<uint8_t>& b = log[k].bytes;
    if (!log[k].write) continue;
    const bool registerRead = b.size() == 19 && b[10] == 0x21;
    const bool portRead = b == std::vector<uint8_t>{0x81, 0x83};
    if (!registerRead && !portRead) continue;
    ++transactions;
    ASSERT_LT(k + 1, log.size());
    EXPECT_FALSE(log[k + 1].write) << "transfer " << k + 1 << " splits a transaction";
    if (portRead) {
      ASSERT_LT(k + 2, log.size());
      EXPECT_EQ(log[k + 2].bytes.size(), 6u) << "transfer " << k + 2 << " splits a transaction";
    }
  }
  EXPECT_EQ(transactions, kRounds + portReads);
}

}  // namespace
