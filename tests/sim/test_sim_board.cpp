// The simulated board at the driver surface: MPSSE commands byte by byte, the chips behind
// their chip selects, the device list and the faults. Frames are the ones the program sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "sim/chips.h"
#include "sim/history.h"
#include "sim/sim_board.h"
#include "usb/ft_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& s) {
  Bytes out;
  for (size_t i = 0; i + 2 <= s.size(); i += 3) {
    out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The pin image after set-up, as the bus engine sends it.
const char kSetup[] = "80 78 FB 82 67 7F";
// rd_SPI(1, 3) and rd_SPI(1, 5): one byte clocked in on the divider or the switch.
const char kReadDivider[] = "80 70 FB 82 67 7F 21 00 00 80 78 FB 82 67 7F";
const char kReadSwitch[] = "80 58 FB 82 67 7F 21 00 00 80 78 FB 82 67 7F";

class SimBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(true);
    SetFtDriver(&board_);
  }
  void TearDown() override { SetFtDriver(nullptr); }

  // Open the first listed board and put it in MPSSE mode with the set-up pin image.
  void OpenMpsse() {
    ASSERT_EQ(FT_Open(0, &h_), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(h_, 160, 160), FT_OK);
    ASSERT_EQ(FT_SetBitMode(h_, 0, FT_BITMODE_RESET), FT_OK);
    ASSERT_EQ(FT_SetBitMode(h_, 0, FT_BITMODE_MPSSE), FT_OK);
    Send(kSetup);
    board_.ClearLogs();
  }

  FT_STATUS Send(const Bytes& b) {
    DWORD written = 0;
    return FT_Write(h_, b.data(), static_cast<DWORD>(b.size()), &written);
  }
  FT_STATUS Send(const std::string& hex) { return Send(Hex(hex)); }

  Bytes ReadQueued() {
    DWORD n = 0;
    EXPECT_EQ(FT_GetQueueStatus(h_, &n), FT_OK);
    Bytes out(n);
    DWORD got = 0;
    if (n) {
      EXPECT_EQ(FT_Read(h_, out.data(), n, &got), FT_OK);
    }
    out.resize(got);
    return out;
  }

  // A register write the way the SPI layer frames it: select, 3 bytes, restore.
  void WriteLmx(int reg, uint16_t value) {
    char frame[128];
    std::snprintf(frame, sizeof frame,
                  "80 78 FB 82 63 7F 11 02 00 %02X %02X %02X 82 63 7F 80 78 FB 82 67 7F",
                  reg & 0x7F, value >> 8, value & 0xFF);
    ASSERT_EQ(Send(std::string(frame)), FT_OK);
  }

  // A register read as the register access sends it: address out, two bytes in. `high` is
  // the high GPIO byte the frame restores (EN_2820 is its bit 1).
  uint16_t ReadLmx(int reg, int high = 0x67) {
    char frame[128];
    std::snprintf(frame, sizeof frame,
                  "80 78 FB 82 %02X 7F 11 00 00 %02X 21 01 00 80 78 FB 82 %02X 7F", high & ~4,
                  0x80 | reg, high);
    EXPECT_EQ(Send(std::string(frame)), FT_OK);
    const Bytes b = ReadQueued();
    EXPECT_EQ(b.size(), 2u);
    return b.size() == 2 ? static_cast<uint16_t>(b[0] << 8 | b[1]) : 0;
  }

  sim::SimBoard board_;
  FT_HANDLE h_ = kNoDevice;
};

// ---- MPSSE engine ----------------------------------------------------------------------------

TEST_F(SimBoardTest, WritesBeforeMpsseModeAreIgnored) {
  ASSERT_EQ(FT_Open(0, &h_), FT_OK);
  EXPECT_EQ(Send("80 78 FB 82 67 7F 81 83"), FT_OK);
  EXPECT_EQ(board_.Directions(), 0);
  EXPECT_TRUE(ReadQueued().empty());
  // The bridge still saw the write.
  ASSERT_EQ(board_.TransferLog().size(), 1u);
  EXPECT_TRUE(board_.TransferLog()[0].write);
}

TEST_F(SimBoardTest, SetAndReadGpioLines) {
  OpenMpsse();
  EXPECT_EQ(board_.Directions(), 0x7FFB);
  EXPECT_EQ(board_.Levels(), 0x6778);
  Send("81 83");
  EXPECT_EQ(ReadQueued(), Hex("78 67"));
  // Input lines read what the board drives; an output line ignores it.
  board_.SetInputLevel(2, 1);
  board_.SetInputLevel(15, 1);
  board_.SetInputLevel(3, 0);
  Send("81 83");
  EXPECT_EQ(ReadQueued(), Hex("7C E7"));
  // Once line 3 is an input it reads what the board drives there.
  Send("80 78 F3 81");
  EXPECT_EQ(ReadQueued(), Hex("74"));
}

struct CommandCase {
  const char* name;
  std::vector<std::string> writes;  // consecutive FT_Writes
  const char* reply;                // bytes queued afterwards
};

class MpsseCommandTest : public SimBoardTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MpsseCommandTest, Replies) {
  OpenMpsse();
  for (const std::string& w : GetParam().writes) ASSERT_EQ(Send(w), FT_OK);
  EXPECT_EQ(ReadQueued(), Hex(GetParam().reply));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MpsseCommandTest,
    ::testing::Values(CommandCase{"ClockSetupHasNoReply", {"86 02 00 8A 8D 97 87"}, ""},
                      CommandCase{"UnknownOpcodeIsBounced", {"AB 81"}, "FA AB 78"},
                      CommandCase{"UnknownBetweenCommands", {"81 0F 83"}, "78 FA 0F 67"},
                      // A command cut at the end of one write takes its operands from the next.
                      CommandCase{"SplitAcrossWrites", {"80 70", "FB 81"}, "70"},
                      CommandCase{"ClockInWithoutChipSelectReadsPullUp", {"21 01 00"}, "FF FF"},
                      CommandCase{"ClockOutWithoutChipSelectGoesNowhere", {"11 01 00 12 34"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- LMX2820 ----------------------------------------------------------------------------------

TEST_F(SimBoardTest, LmxResetFrameReturnsRegistersToPowerOn) {
  OpenMpsse();
  WriteLmx(36, 0x0032);
  WriteLmx(112, 0x5A5A);
  ASSERT_EQ(board_.Lmx().Reg(36), 0x0032);

  ASSERT_EQ(Send("80 78 FB 82 63 7F 11 02 00 00 00 02 82 63 7F 80 78 FB 82 67 7F"), FT_OK);
  EXPECT_EQ(board_.Lmx().Reg(0), 0x0002);  // held in reset while the bit is set
  EXPECT_EQ(board_.Lmx().Reg(36), sim::Lmx2820Model::PowerOnValue(36));
  EXPECT_EQ(board_.Lmx().Reg(112), 0xFFFF);  // the marker is gone
  EXPECT_EQ(board_.Lmx().WriteOrder(), (std::vector<int>{36, 112, 0}));

  const auto frames = board_.SpiLog(10);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames.back().mosi, Hex("00 00 02"));
}

TEST_F(SimBoardTest, LmxReadFrameShiftsTheRegisterOut) {
  OpenMpsse();
  WriteLmx(36, 0xBEEF & 0x7FFF);
  EXPECT_EQ(ReadLmx(36), 0xBEEF & 0x7FFF);
  EXPECT_EQ(ReadLmx(1), sim::Lmx2820Model::PowerOnValue(1));
  // The read is a frame of three clocked bytes, the two last ones clocked in.
  const auto frames = board_.SpiLog(10);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].mosi, Hex("A4 00 00"));
  EXPECT_EQ(frames[1].miso, Hex("00 3E EF"));
  // A read changes nothing.
  EXPECT_EQ(board_.Lmx().WritesSeen(), 1);
  board_.Lmx().SetTemperatureCode(0x2A5);
  EXPECT_EQ(ReadLmx(76) & 0x7FF, 0x2A5);
}

struct LockCase {
  const char* name;
  uint16_t n, numHi, numLo, denHi, denLo, r0;
  bool enable;
  bool locked;
};

class LmxLockTest : public SimBoardTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LmxLockTest, LockDetectFollowsTheVco) {
  const LockCase& c = GetParam();
  OpenMpsse();
  WriteLmx(0, 0x6470);
  WriteLmx(36, c.n);
  WriteLmx(38, c.denHi);
  WriteLmx(39, c.denLo);
  WriteLmx(42, c.numHi);
  WriteLmx(43, c.numLo);
  WriteLmx(0, c.r0);
  const int high = c.enable ? 0x67 : 0x65;  // EN_2820 is line 9
  Send(c.enable ? "82 67 7F" : "82 65 7F");
  EXPECT_EQ(ReadLmx(74, high) >> 14, c.locked ? 2 : 0);
  EXPECT_EQ(board_.Lmx().Locked(), c.locked);
}

INSTANTIATE_TEST_SUITE_P(
    Vco, LmxLockTest,
    ::testing::Values(LockCase{"N50Is10GHz", 50, 0, 0, 0, 1000, 0x6470, true, true},
                      LockCase{"N20Is4GHz", 20, 0, 0, 0, 1000, 0x6470, true, false},
                      LockCase{"FractionAtTopEdge", 56, 0, 1, 0, 2, 0x6470, true, true},
                      LockCase{"FractionAboveTop", 56, 0, 3, 0, 4, 0x6470, true, false},
                      LockCase{"LargeFraction", 28, 0x0001, 0x86A0, 0x0003, 0x0D40, 0x6470, true,
                               true},  // 28.5 x 200 = 5700 MHz
                      LockCase{"ZeroDenominatorIsInteger", 50, 0, 7, 0, 0, 0x6470, true, true},
                      LockCase{"PoweredDown", 50, 0, 0, 0, 1000, 0x6471, true, false},
                      LockCase{"InReset", 50, 0, 0, 0, 1000, 0x6472, true, false},
                      LockCase{"Disabled", 50, 0, 0, 0, 1000, 0x6470, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBoardTest, ForcedLockReadBackLastsUntilTheNextWrite) {
  OpenMpsse();
  WriteLmx(36, 50);
  ASSERT_TRUE(board_.Lmx().Locked());
  board_.Lmx().SetReg(74, 0x4000);
  EXPECT_EQ(ReadLmx(74), 0x4000);
  EXPECT_FALSE(board_.Lmx().Locked());
  WriteLmx(0, 0x6470);
  EXPECT_EQ(ReadLmx(74) >> 14, 2);
}

// ---- DAC, switch, divider ----------------------------------------------------------------------

TEST_F(SimBoardTest, DacSingleWritesAndBursts) {
  OpenMpsse();
  // Start-up words, one 3-byte frame each.
  for (const char* w : {"51 00 00", "40 0F 00", "77 00 00"}) {
    Send(std::string("80 68 FB 82 67 7F 11 02 00 ") + w + " 82 67 7F " + kSetup);
  }
  EXPECT_TRUE(board_.Dac().WasReset());
  EXPECT_TRUE(board_.Dac().Powered());
  EXPECT_TRUE(board_.Dac().InternalReference());
  // A single write: word and a trailing 0x00 in a 4-byte frame.
  Send(std::string("80 68 FB 82 67 7F 11 03 00 31 A9 50 00 82 67 7F ") + kSetup);
  EXPECT_EQ(board_.Dac().Code(1), 0xA95);
  // A burst of seven words in one frame.
  std::string burst = "80 68 FB 82 67 7F 11 14 00";
  for (int i = 0; i < 7; ++i) {
    char w[16];
    std::snprintf(w, sizeof w, " 32 %02X %X0", 0x10 + i, i);
    burst += w;
  }
  Send(burst + " 82 67 7F " + kSetup);
  EXPECT_EQ(board_.Dac().Code(2), 0x166);
  const auto writes = board_.Dac().Writes();
  ASSERT_EQ(writes.size(), 8u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(writes[1 + i], std::make_pair(2, 0x100 + i * 0x11));
}

// A program on the simulated board sends bursts for days: every record of the traffic keeps
// a window of its latest entries, unless everything is asked for (as the tests do).
TEST_F(SimBoardTest, HistoryIsABoundedWindowUnlessAllIsAsked) {
  constexpr size_t kWindow = sim::kHistoryWindow;
  constexpr int kBursts = 3 * static_cast<int>(kWindow);
  OpenMpsse();
  // Each burst: one frame of seven DAC words, each with the burst's number as its code, then
  // one byte to the switch (chip select line 5).
  auto sendBursts = [&](int from, int count) {
    for (int n = from; n < from + count; ++n) {
      std::string burst = "80 68 FB 82 67 7F 11 14 00";
      for (int i = 0; i < 7; ++i) {
        char w[16];
        std::snprintf(w, sizeof w, " 30 %02X %X0", (n >> 4) & 0xFF, n & 0x0F);
        burst += w;
      }
      Send(burst + " 82 67 7F " + kSetup + " 80 58 FB 82 67 7F 11 00 00 5A 82 67 7F " + kSetup);
    }
  };
  struct Restore {
    ~Restore() { sim::KeepFullHistory(true); }
  } restore;
  sim::KeepFullHistory(false);
  sendBursts(0, kBursts);
  for (size_t n : {board_.TransferLog().size(), board_.SpiLog().size(),
                   board_.Dac().Writes().size(), board_.Switch().History().size()}) {
    EXPECT_GE(n, kWindow);
    EXPECT_LT(n, 2 * kWindow);
  }
  // The window holds the latest entries, in order.
  EXPECT_EQ(board_.Dac().Writes().back(), std::make_pair(0, (kBursts - 1) & 0xFFF));
  EXPECT_EQ(board_.SpiLog().back().csLine, 5);

  sim::KeepFullHistory(true);
  board_.ClearLogs();
  const size_t dacBefore = board_.Dac().Writes().size();
  sendBursts(kBursts, kBursts);
  EXPECT_EQ(board_.TransferLog().size(), static_cast<size_t>(kBursts));
  EXPECT_EQ(board_.SpiLog().size(), 2u * kBursts);
  EXPECT_EQ(board_.Dac().Writes().size(), dacBefore + 7u * kBursts);
}

TEST_F(SimBoardTest, SwitchReadsBackWithoutChange) {
  OpenMpsse();
  Send("80 58 FB 82 67 7F 11 00 00 A5 82 67 7F 80 78 FB 82 67 7F");
  EXPECT_EQ(board_.Switch().Value(), 0xA5);
  Send(kReadSwitch);
  EXPECT_EQ(ReadQueued(), Hex("A5"));
  EXPECT_EQ(board_.Switch().Value(), 0xA5);
  EXPECT_EQ(board_.Switch().History(), Hex("A5"));
}

TEST_F(SimBoardTest, DividerTakesBytesOnlyWithTheTranslatorEnabled) {
  OpenMpsse();
  // Line 8 high (set-up level): the byte is lost.
  Send("80 70 FB 82 67 7F 11 00 00 7F 82 67 7F 80 78 FB 82 67 7F");
  EXPECT_EQ(board_.Divider().Value(), 0);
  EXPECT_EQ(board_.Divider().WritesLost(), 1);
  // Line 8 low: taken.
  Send("82 66 7F");
  Send("80 70 FB 82 66 7F 11 00 00 7F 82 66 7F 80 78 FB 82 66 7F");
  Send("82 67 7F");
  EXPECT_EQ(board_.Divider().Value(), 0x7F);
  EXPECT_EQ(board_.Divider().WritesTaken(), 1);
  // The read returns the byte held and leaves it.
  Send(kReadDivider);
  EXPECT_EQ(ReadQueued(), Hex("7F"));
  EXPECT_EQ(board_.Divider().Value(), 0x7F);
}

// ---- device list and plugging -----------------------------------------------------------------

TEST_F(SimBoardTest, ListCopiesAtMostCapacity) {
  board_.SetBoards({{'C', "ZORV_KELDORC", "SN0031"},
                    {'D', "ZORV_KELDORD", "SN0032"},
                    {'C', "ZORV_KELDORC_V2", "SN0040"}});
  DWORD n = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
  EXPECT_EQ(n, 3u);
  for (DWORD capacity : {0u, 1u, 2u, 3u, 5u}) {
    FT_DEVICE_LIST_INFO_NODE list[6];
    for (auto& e : list) e.Flags = 0xDEAD;
    DWORD count = 0;
    ASSERT_EQ(FT_GetDeviceInfoList(list, capacity, &count), FT_OK);
    EXPECT_EQ(count, 3u);
    for (DWORD i = std::min<DWORD>(capacity, 3); i < 6; ++i) {
      EXPECT_EQ(list[i].Flags, 0xDEADu) << "entry " << i << " written, capacity " << capacity;
    }
  }
  FT_DEVICE_LIST_INFO_NODE list[3];
  DWORD count = 0;
  FT_GetDeviceInfoList(list, 3, &count);
  EXPECT_STREQ(list[1].Description, "ZORV_KELDORD");
  EXPECT_STREQ(list[2].SerialNumber, "SN0040");
  EXPECT_EQ(list[2].ftHandle, 0);

  // Each open gets its own handle; the entry shows it; a second open of one device fails.
  FT_HANDLE a = kNoDevice, b = kNoDevice, again = kNoDevice;
  ASSERT_EQ(FT_Open(2, &a), FT_OK);
  ASSERT_EQ(FT_Open(0, &b), FT_OK);
  EXPECT_NE(a, b);
  EXPECT_GE(a, 0);
  EXPECT_EQ(FT_Open(2, &again), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(FT_Open(3, &again), FT_DEVICE_NOT_FOUND);
  FT_GetDeviceInfoList(list, 3, &count);
  EXPECT_EQ(list[2].ftHandle, a);
  EXPECT_EQ(board_.OpenCount(), 2);
  // The chips of the board opened last are the ones inspected.
  EXPECT_EQ(FT_Close(b), FT_OK);
  EXPECT_EQ(FT_Close(b), FT_INVALID_HANDLE);
}

TEST_F(SimBoardTest, UnplugAndPlug) {
  OpenMpsse();
  WriteLmx(36, 50);
  board_.Unplug();
  DWORD n = 7, rx = 0, tx = 0, ev = 0, written = 0;
  EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_NE(FT_GetStatus(h_, &rx, &tx, &ev), FT_OK);
  const Bytes b = Hex("81");
  EXPECT_EQ(FT_Write(h_, b.data(), 1, &written), FT_IO_ERROR);
  EXPECT_EQ(written, 0u);
  uint8_t buf[2];
  EXPECT_EQ(FT_Read(h_, buf, 2, &written), FT_IO_ERROR);

  board_.Plug();
  EXPECT_NE(FT_GetStatus(h_, &rx, &tx, &ev), FT_OK);  // the old handle stays dead
  EXPECT_EQ(board_.Lmx().Reg(36), sim::Lmx2820Model::PowerOnValue(36));
  EXPECT_EQ(FT_Close(h_), FT_OK);
  OpenMpsse();
  EXPECT_EQ(FT_GetStatus(h_, &rx, &tx, &ev), FT_OK);
}

// Replacing the list leaves an open board answering; only unplugging takes it away.
TEST_F(SimBoardTest, OpenBoardOutlivesItsListEntry) {
  OpenMpsse();
  WriteLmx(36, 50);
  board_.SetBoards({});
  DWORD n = 9, rx, tx, ev;
  ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(FT_GetStatus(h_, &rx, &tx, &ev), FT_OK);
  EXPECT_EQ(ReadLmx(36), 50);
  board_.Unplug();
  EXPECT_EQ(FT_GetStatus(h_, &rx, &tx, &ev), FT_IO_ERROR);
}

TEST_F(SimBoardTest, UnplugBeforeTheNthTransfer) {
  OpenMpsse();
  board_.UnplugBeforeTransfer(3);
  EXPECT_EQ(Send("81"), FT_OK);
  uint8_t byte = 0;
  DWORD got = 0;
  EXPECT_EQ(FT_Read(h_, &byte, 1, &got), FT_OK);
  EXPECT_EQ(Send("81"), FT_IO_ERROR);
  DWORD rx, tx, ev;
  EXPECT_NE(FT_GetStatus(h_, &rx, &tx, &ev), FT_OK);
  EXPECT_EQ(board_.TransferLog().size(), 2u);
}

// A port cycle re-enumerates with the EEPROM's strings; the board keeps power and state.
TEST_F(SimBoardTest, CyclePortShowsTheReprogrammedDescription) {
  OpenMpsse();
  WriteLmx(36, 50);
  ASSERT_EQ(FT_WriteEE(h_, 97, 'D'), FT_OK);
  WORD w[128];
  for (DWORD i = 0; i < 128; ++i) ASSERT_EQ(FT_ReadEE(h_, i, &w[i]), FT_OK);
  uint16_t sum = 0xAAAA;
  for (int i = 0; i < 127; ++i) {
    sum ^= w[i];
    sum = static_cast<uint16_t>(sum << 1 | sum >> 15);
  }
  ASSERT_EQ(FT_WriteEE(h_, 127, sum), FT_OK);
  ASSERT_EQ(FT_CyclePort(h_), FT_OK);

  DWORD rx, tx, ev;
  EXPECT_NE(FT_GetStatus(h_, &rx, &tx, &ev), FT_OK);
  FT_DEVICE_LIST_INFO_NODE list[2];
  DWORD n = 0;
  ASSERT_EQ(FT_GetDeviceInfoList(list, 2, &n), FT_OK);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(list[0].Description, "ZORV_KELDORD");
  EXPECT_EQ(list[0].ftHandle, 0);
  EXPECT_EQ(board_.Lmx().Reg(36), 50);
  EXPECT_EQ(board_.Directions(), 0);  // the bridge itself restarted
}

// ---- EEPROM -----------------------------------------------------------------------------------

class EepromVariantTest : public SimBoardTest, public ::testing::WithParamInterface<char> {};

TEST_P(EepromVariantTest, ImageIsValidWithWordsWhereFactoryProgrammingExpectsThem) {
  const char v = GetParam();
  sim::SimBoard board(v);
  SetFtDriver(&board);
  ASSERT_EQ(FT_Open(0, &h_), FT_OK);
  WORD w[128];
  for (DWORD i = 0; i < 128; ++i) ASSERT_EQ(FT_ReadEE(h_, i, &w[i]), FT_OK);
  uint16_t sum = 0xAAAA;
  for (int i = 0; i < 127; ++i) {
    sum ^= w[i];
    sum = static_cast<uint16_t>(sum << 1 | sum >> 15);
  }
  EXPECT_EQ(sum, w[127]);
  EXPECT_EQ(w[97], v);
  const std::string serial = v == 'C' ? "SN0031" : "SN0032";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w[99 + i], serial[i]) << "word " << 99 + i;
  EXPECT_EQ(board.Eeprom().Description(), std::string("ZORV_KELDOR") + v);
  EXPECT_EQ(board.Eeprom().Serial(), serial);

  // A user area of tens of bytes, clear of the header, the strings and the checksum.
  DWORD size = 0;
  ASSERT_EQ(FT_EE_UASize(h_, &size), FT_OK);
  EXPECT_GE(size, 54u);
  const int start = board.Eeprom().UserAreaStart();
  EXPECT_GE(start, 0x20);
  EXPECT_TRUE(start + static_cast<int>(size) <= 2 * 80 || start >= 2 * 105) << start;
  SetFtDriver(&board_);
}

INSTANTIATE_TEST_SUITE_P(Variants, EepromVariantTest, ::testing::Values('C', 'D'),
                         [](const auto& info) { return std::string("Variant") + info.param; });

TEST_F(SimBoardTest, UserAreaRoundTripKeepsTheChecksumAndStrings) {
  ASSERT_EQ(FT_Open(0, &h_), FT_OK);
  DWORD size = 0;
  ASSERT_EQ(FT_EE_UASize(h_, &size), FT_OK);
  Bytes data(size);
  for (DWORD i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(FT_EE_UAWrite(h_, data.data(), size), FT_OK);
  EXPECT_TRUE(board_.Eeprom().ChecksumValid());
  EXPECT_EQ(board_.Eeprom().Description(), "ZORV_KELDORC");
  EXPECT_EQ(board_.Eeprom().Serial(), "SN0031");

  Bytes back(size + 10, 0);
  DWORD got = 0;
  ASSERT_EQ(FT_EE_UARead(h_, back.data(), size + 10, &got), FT_OK);
  EXPECT_EQ(got, size);
  back.resize(got);
  EXPECT_EQ(back, data);
  data.push_back(0);
  EXPECT_EQ(FT_EE_UAWrite(h_, data.data(), size + 1), FT_INVALID_PARAMETER);

  // Edits through the model's view reach the driver and the checksum.
  board_.Eeprom().UserArea()[0] = 0x42;
  ASSERT_EQ(FT_EE_UARead(h_, back.data(), 1, &got), FT_OK);
  EXPECT_EQ(back[0], 0x42);
  EXPECT_TRUE(board_.Eeprom().ChecksumValid());
}

TEST_F(SimBoardTest, EepromFaults) {
  ASSERT_EQ(FT_Open(0, &h_), FT_OK);
  WORD w = 0;
  board_.FailEepromRead(5);
  EXPECT_EQ(FT_ReadEE(h_, 5, &w), FT_EEPROM_READ_FAILED);
  EXPECT_EQ(FT_ReadEE(h_, 4, &w), FT_OK);
  EXPECT_EQ(FT_ReadEE(h_, 128, &w), FT_INVALID_PARAMETER);
  board_.FailEepromRead(-1);
  EXPECT_EQ(FT_ReadEE(h_, 4, &w), FT_EEPROM_READ_FAILED);
  board_.FailEepromWrite(true);
  EXPECT_EQ(FT_WriteEE(h_, 97, 'D'), FT_EEPROM_WRITE_FAILED);
  EXPECT_EQ(board_.Eeprom().Word(97), 'C');

  DWORD size = 0, got = 0;
  uint8_t buf[64] = {};
  board_.FailUserArea(true, true, true);
  EXPECT_NE(FT_EE_UASize(h_, &size), FT_OK);
  EXPECT_NE(FT_EE_UARead(h_, buf, 54, &got), FT_OK);
  EXPECT_NE(FT_EE_UAWrite(h_, buf, 54), FT_OK);
  board_.ClearFaults();
  board_.SetUserAreaSize(53);
  ASSERT_EQ(FT_EE_UASize(h_, &size), FT_OK);
  EXPECT_EQ(size, 53u);
  board_.ClearFaults();
  ASSERT_EQ(FT_EE_UASize(h_, &size), FT_OK);
  EXPECT_GE(size, 54u);
}

// ---- transfer faults ------------------------------------------------------------------------

TEST_F(SimBoardTest, ReadShortOfBytesWaitsTheReadTimeout) {
  OpenMpsse();
  Send("81 83");
  const double t0 = Timer();
  uint8_t buf[4];
  DWORD got = 0;
  ASSERT_EQ(FT_Read(h_, buf, 4, &got), FT_OK);
  EXPECT_EQ(got, 2u);
  EXPECT_NEAR(Timer() - t0, 0.160, 1e-9);
  // Enough bytes: no wait.
  Send("81 83");
  const double t1 = Timer();
  ASSERT_EQ(FT_Read(h_, buf, 2, &got), FT_OK);
  EXPECT_EQ(Timer(), t1);
}

TEST_F(SimBoardTest, ShortReadLosesTheTail) {
  OpenMpsse();
  board_.InjectShortRead(1);
  Send("81 83");
  uint8_t buf[2] = {0, 0};
  DWORD got = 0;
  ASSERT_EQ(FT_Read(h_, buf, 2, &got), FT_OK);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(buf[0], 0x78);
  EXPECT_TRUE(ReadQueued().empty());
  EXPECT_EQ(board_.TransferLog().back().bytes, Hex("78"));
}

TEST_F(SimBoardTest, ExtraBytesArriveWithTheNextReplyAndSurviveAPurgeBeforeIt) {
  OpenMpsse();
  board_.InjectExtraBytes(3);
  ASSERT_EQ(FT_Purge(h_, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  Send("81 83");
  DWORD n = 0;
  ASSERT_EQ(FT_GetQueueStatus(h_, &n), FT_OK);
  EXPECT_EQ(n, 5u);
  ASSERT_EQ(FT_Purge(h_, FT_PURGE_RX), FT_OK);
  ASSERT_EQ(FT_GetQueueStatus(h_, &n), FT_OK);
  EXPECT_EQ(n, 0u);
}

TEST_F(SimBoardTest, WriteFaults) {
  OpenMpsse();
  const Bytes frame = Hex("80 58 FB 82 67 7F 11 00 00 A5 82 67 7F 80 78 FB 82 67 7F");
  DWORD written = 99;
  board_.InjectWriteStatus(FT_IO_ERROR, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(FT_Write(h_, frame.data(), 19, &written), FT_IO_ERROR);
    EXPECT_EQ(written, 0u);
  }
  EXPECT_EQ(board_.Switch().Value(), 0);  // nothing reached the board
  EXPECT_TRUE(board_.TransferLog().empty());
  board_.InjectWriteShort(2);
  EXPECT_EQ(FT_Write(h_, frame.data(), 19, &written), FT_OK);
  EXPECT_EQ(written, 17u);
  EXPECT_EQ(FT_Write(h_, frame.data(), 19, &written), FT_OK);
  EXPECT_EQ(written, 19u);
  EXPECT_EQ(board_.Switch().Value(), 0xA5);
}

TEST_F(SimBoardTest, BadHandlesAndArguments) {
  DWORD v = 0, n = 0;
  EXPECT_EQ(FT_GetStatus(12345, &v, &v, &v), FT_INVALID_HANDLE);
  EXPECT_EQ(FT_Write(12345, "x", 1, &v), FT_INVALID_HANDLE);
  EXPECT_EQ(FT_GetDriverVersion(12345, &v), FT_INVALID_HANDLE);
  EXPECT_EQ(FT_GetLibraryVersion(&v), FT_OK);
  EXPECT_EQ(v, 0x00010500u);
  EXPECT_EQ(FT_CreateDeviceInfoList(nullptr), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_GetDeviceInfoList(nullptr, 2, &n), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_Open(-1, &h_), FT_DEVICE_NOT_FOUND);
}

}  // namespace
