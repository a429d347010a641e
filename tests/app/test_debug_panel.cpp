// The debug panel on the simulated board: opening it, its poll, the direct line and DAC
// controls, the synthesizer reset and power-down, the test routines and the hidden factory
// buttons.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "spi/max14662.h"
#include "support/board_fixture.h"

namespace {

// Acts on the debug panel as an operator would, through control values, callbacks and timer ticks,
// then checks both what the panel shows and what reached the simulated board. The fixture opens
// the board before each test, and its helpers read controls back by type or pick register reads
// and R0 writes out of the SPI log. Tests that count traffic clear the logs right before the
// action, since opening the board and preparing a case may leave entries of their own. The
// parameterized tests run one body over a table of line levels, buttons or poll switches.
bool IsRegisterWrite(const sim::SpiFrame& f, int reg) {
  return f.mosi.size() == 3 && f.mosi[0] == reg;
}

class DebugPanelTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
  }

  // Starts from -1, which neither an off nor an on control gives, so a read that stores nothing
  // does not pass for "off".
  static int Val(int control) {
    int v = -1;
    GetCtrlVal(panelDebug, control, &v);
    return v;
  }
  static std::string Text(int control) {
    std::string s;
    GetCtrlVal(panelDebug, control, &s);
    return s;
  }
  static unsigned UVal(int control) {
    unsigned v = 0;
    GetCtrlVal(panelDebug, control, &v);
    return v;
  }
  static unsigned short R0Shown() {
    unsigned short v = 0;
    GetCtrlVal(panelDebug, PANELDEBUG_R0, &v);
    return v;
  }
  // A latching button set to a value by the operator.
  static void Press(int control, int value) {
    // Setting the value does not run the callback by itself, so the commit has to follow. The
    // callback then finds the new value already in the control.
    SetCtrlVal(panelDebug, control, value);
    CallCtrlCallback(panelDebug, control, EVENT_COMMIT);
  }
  static void Poll() { FireTimer(panelDebug, PANELDEBUG_TIMER_DEBUG); }

  bool Line(int line) { return (board().Levels() >> line) & 1; }

  // Registers read on the synthesizer's chip select, in order.
  std::vector<int> RegistersRead() {
    std::vector<int> regs;
    for (const auto& f : board().SpiLog(10)) {
      // Bit 7 of the first byte marks a read and the low seven bits are the register. A first byte
      // of 0xCC is therefore a read of register 76, while a write to it starts with 0x4C and is
      // left out.
      if (!f.mosi.empty() && (f.mosi[0] & 0x80)) regs.push_back(f.mosi[0] & 0x7F);
    }
    return regs;
  }
  std::vector<int> R0Writes() {
    std::vector<int> values;
    for (const auto& f : board().SpiLog(10)) {
      // The value follows the register number, high byte first: bytes 00 64 73 give 0x6473. A read
      // of R0 starts with 0x80, so it does not count as a write here.
      if (IsRegisterWrite(f, 0)) values.push_back(f.mosi[1] << 8 | f.mosi[2]);
    }
    return values;
  }
};

// ---- the pin display ---------------------------------------------------------------------------

struct PinsCase {
  unsigned levels;
  const char* text;
};

class DebugPanelPinsTest : public DebugPanelTest, public ::testing::WithParamInterface<PinsCase> {};

TEST_P(DebugPanelPinsTest, ReadShowsAllSixteenLinesBit15First) {
  const PinsCase& c = GetParam();
  for (int line = 0; line < 16; ++line) {
    const int level = (c.levels >> line) & 1;
    if (line == LINE_SDI || line == LINE_VBUS) {
      board().SetInputLevel(line, level);  // inputs: what the board drives
    } else {
      writeFtBus(line, level);
    }
  }
  // Makes sure that the board really carries the wanted levels, so that a failure further down
  // points to the display and not to the preparation.
  ASSERT_EQ(board().Levels(), c.levels);
  CallCtrlCallback(panelDebug, PANELDEBUG_READ_FTDI_PINS, EVENT_COMMIT);
  EXPECT_EQ(Text(PANELDEBUG_FTDI_PINS), c.text);
}

// A space follows each group of four digits, the last one too, so the expected texts end in a
// space. 0x8003 reads differently from either end: in reversed bit order it would show as 1100
// 0000 0000 0001.
INSTANTIATE_TEST_SUITE_P(Levels, DebugPanelPinsTest,
                         ::testing::Values(PinsCase{0x8003, "1000 0000 0000 0011 "},
                                           PinsCase{0x6778, "0110 0111 0111 1000 "},
                                           PinsCase{0x0000, "0000 0000 0000 0000 "},
                                           PinsCase{0xFFFF, "1111 1111 1111 1111 "}),
                         [](const auto& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Pins%04X", info.param.levels);
                           return std::string(name);
                         });

TEST_F(DebugPanelTest, ToggleFlipsTheSelectedLineAndShowsThePins) {
  // The line number serves directly as the index into the list of pins, so the order of that list
  // has to follow the line numbers.
  SetCtrlIndex(panelDebug, PANELDEBUG_PINS_COLLECTION, LINE_MUTE_2820);
  ASSERT_FALSE(Line(LINE_MUTE_2820));
  const unsigned before = board().Levels();

  CallCtrlCallback(panelDebug, PANELDEBUG_Toggle, EVENT_COMMIT);
  EXPECT_TRUE(Line(LINE_MUTE_2820));
  EXPECT_EQ(board().Levels(), before | (1u << LINE_MUTE_2820));
  EXPECT_EQ(Text(PANELDEBUG_FTDI_PINS).substr(0, 5), "0110 ");  // bits 15..12, line 11 next
  // Four digits and a space take up positions 0 to 4, so position 5 is the first digit of the
  // second group, bit 11.
  EXPECT_EQ(Text(PANELDEBUG_FTDI_PINS)[5], '1');

  CallCtrlCallback(panelDebug, PANELDEBUG_Toggle, EVENT_COMMIT);
  // Comparing the whole word, not just the one bit, also shows that the two toggles left the other
  // fifteen lines as they were.
  EXPECT_EQ(board().Levels(), before);
}

// ---- direct line buttons -----------------------------------------------------------------------

struct LineButtonCase {
  const char* name;
  int control;
  int line;
  // True when pressing the button pulls the line low, as for the chip selects; false when the line
  // follows the button.
  bool activeLow;
};

class DebugPanelLineTest : public DebugPanelTest,
                           public ::testing::WithParamInterface<LineButtonCase> {};

TEST_P(DebugPanelLineTest, ButtonDrivesItsLine) {
  const LineButtonCase& c = GetParam();
  // Going on, off and on again makes the line change in both directions, so a line that merely
  // rested at the expected level cannot pass.
  for (int on : {1, 0, 1}) {
    Press(c.control, on);
    // For CS_DIV, which is active low, button 1 expects a low line and button 0 a high one. For
    // SCK the line equals the button.
    EXPECT_EQ(Line(c.line), c.activeLow ? on == 0 : on == 1) << "button " << on;
  }
}

// The labels are only test names. The MOSI row pairs the control PANELDEBUG_SDI with LINE_SDO, and
// the CS_SW row uses LINE_SC_SW, so go by the constants when adding a row.
INSTANTIATE_TEST_SUITE_P(
    Buttons, DebugPanelLineTest,
    ::testing::Values(LineButtonCase{"CS_DIV", PANELDEBUG_CS_DIV, LINE_CS_DIV, true},
                      LineButtonCase{"CS_DAC", PANELDEBUG_CS_DAC, LINE_CS_DAC, true},
                      LineButtonCase{"CS_SW", PANELDEBUG_CS_SW, LINE_SC_SW, true},
                      LineButtonCase{"LC_EN", PANELDEBUG_LEVEL_CONVERTER_EN, LINE_FXL4252_EN, true},
                      LineButtonCase{"LC_DIR", PANELDEBUG_LEVEL_CONVERTOR_DIR, LINE_TR_DIR, true},
                      LineButtonCase{"SCK", PANELDEBUG_SCK, LINE_SCK, false},
                      LineButtonCase{"MOSI", PANELDEBUG_SDI, LINE_SDO, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugPanelTest, OnlyDebugPanelCommitsAndValueChangesAct) {
  board().ClearLogs();
  // The control already holds 1 while the three calls below are ignored. If one of them were acted
  // on, the select line would drop and the transfer log would not be empty.
  SetCtrlVal(panelDebug, PANELDEBUG_CS_DIV, 1);
  CB_Debug(panelMain, PANELDEBUG_CS_DIV, EVENT_COMMIT, nullptr, 0, 0);
  CB_Debug(panelDebug, PANELDEBUG_CS_DIV, EVENT_LEFT_CLICK, nullptr, 0, 0);
  CB_Debug(panelDebug, PANELDEBUG_CS_DIV, EVENT_GOT_FOCUS, nullptr, 0, 0);
  EXPECT_TRUE(board().TransferLog().empty());
  EXPECT_TRUE(Line(LINE_CS_DIV));

  CB_Debug(panelDebug, PANELDEBUG_CS_DIV, EVENT_VAL_CHANGED, nullptr, 0, 0);
  EXPECT_FALSE(Line(LINE_CS_DIV));
}

// ---- DAC counts --------------------------------------------------------------------------------

TEST_F(DebugPanelTest, DacSettingWritesRawCodeAndKeepsFocus) {
  // Both ends of the 12-bit range, 4095 and 0, and a value between them, each on a different
  // channel so that a fixed channel would show.
  const std::pair<int, int> cases[] = {{1, 4095}, {3, 0}, {0, 1234}};
  for (const auto& [channel, count] : cases) {
    SetCtrlVal(panelDebug, PANELDEBUG_DAC_SEL, channel);
    // Focus is put on another control first; otherwise the check at the end of the loop could pass
    // merely because the setting still had it from the round before.
    SetActiveCtrl(panelDebug, PANELDEBUG_DAC_SEL);
    OperatorSetValue(panelDebug, PANELDEBUG_DAC_SETTING, count);
    ASSERT_FALSE(board().Dac().Writes().empty());
    EXPECT_EQ(board().Dac().Writes().back(), std::make_pair(channel, count));
    EXPECT_EQ(board().Dac().Code(channel), count);
    EXPECT_EQ(GetActiveCtrl(panelDebug), PANELDEBUG_DAC_SETTING);
  }
}

TEST_F(DebugPanelTest, ChangeIncrementSetsTheStepOfDacSetting) {
  auto step = [] {
    int v = 0;
    GetCtrlAttribute(panelDebug, PANELDEBUG_DAC_SETTING, ATTR_INCR_VALUE, &v);
    return v;
  };
  SetCtrlVal(panelDebug, PANELDEBUG_CHANGE_INCREMENT, 64);
  CallCtrlCallback(panelDebug, PANELDEBUG_CHANGE_INCREMENT, EVENT_COMMIT);
  EXPECT_EQ(step(), 64);

  // "Setting" takes the count shown as the step.
  SetCtrlVal(panelDebug, PANELDEBUG_DAC_SETTING, 300);
  // The value -1 is a marker and not a step: the step becomes the 300 set just above.
  SetCtrlVal(panelDebug, PANELDEBUG_CHANGE_INCREMENT, -1);
  CallCtrlCallback(panelDebug, PANELDEBUG_CHANGE_INCREMENT, EVENT_COMMIT);
  EXPECT_EQ(step(), 300);
}

// ---- register number display -------------------------------------------------------------------

TEST_F(DebugPanelTest, RegSelectShowsTheNumberInHex) {
  // The number is padded to two places with a space, not a zero: 5 gives "0x 5", and 112 fills
  // both places as "0x70".
  const std::pair<unsigned, const char*> cases[] = {{5, "0x 5"}, {112, "0x70"}, {0, "0x 0"}};
  for (const auto& [reg, text] : cases) {
    OperatorSetValue(panelDebug, PANELDEBUG_REG_SELECT, reg);
    EXPECT_EQ(Text(PANELDEBUG_REG_HEX), text);
  }
}

// ---- synthesizer reset and power-down ----------------------------------------------------------

TEST_F(DebugPanelTest, PowerDownSetsBitZeroAndResetsThePattern) {
  board().Lmx().SetReg(0, 0x6472);
  max14662::SetImage(0x12);
  board().ClearLogs();
  Press(PANELDEBUG_POWERDOWN, 1);
  // Only bit 0 changes, 0x6472 to 0x6473, and the other bits come from what the chip holds.
  // Comparing the whole list also demands that R0 is written exactly once.
  EXPECT_EQ(R0Writes(), std::vector<int>{0x6473});
  EXPECT_EQ(R0Image(), 0x6473);
  EXPECT_EQ(R0Shown(), 0x6473);
  // The switch gets its image, the image with bit 0 set, and the image again. The pulse thus ends
  // on the 0x12 it began with, and the other switch bits stay put throughout.
  EXPECT_EQ(board().Switch().History(), (std::vector<uint8_t>{0x12, 0x13, 0x12}));

  board().Lmx().SetReg(0, 0x6473);
  board().ClearLogs();
  Press(PANELDEBUG_POWERDOWN, 0);
  EXPECT_EQ(R0Writes(), std::vector<int>{0x6472});
  EXPECT_EQ(R0Image(), 0x6472);
}

TEST_F(DebugPanelTest, ResetClockSetsBitOne) {
  board().Lmx().SetReg(0, 0x6470);
  board().ClearLogs();
  CallCtrlCallback(panelDebug, PANELDEBUG_RESET, EVENT_COMMIT);
  // 0x6470 with bit 1 set is 0x6472. The single entry shows that the button does not write R0 a
  // second time to clear the bit.
  EXPECT_EQ(R0Writes(), std::vector<int>{0x6472});
  EXPECT_EQ(R0Image(), 0x6472);
  EXPECT_EQ(R0Shown(), 0x6472);
  // Unlike power-down, this button leaves the pattern switch alone.
  EXPECT_TRUE(board().Switch().History().empty());
}

// R0 read cut short: power-down and reset would write R0 from bytes the chip never sent; the
// write is skipped and logged, and the R0 image and its display stay.
TEST_F(DebugPanelTest, AFailedR0ReadSkipsPowerDownAndReset) {
  const std::pair<int, int> presses[] = {{PANELDEBUG_POWERDOWN, 1}, {PANELDEBUG_RESET, 0}};
  for (const auto& [control, value] : presses) {
    // Neither bit 0 nor bit 1 is set in 0x6470, so a write that slipped through would show for
    // both buttons: 0x6471 from power-down, 0x6472 from reset.
    board().Lmx().SetReg(0, 0x6470);
    SetR0Image(0x6470);
    SetCtrlVal(panelDebug, PANELDEBUG_R0, static_cast<unsigned short>(0x6470));
    board().ClearLogs();
    ShowLog();
    // Armed last, so that the read of R0 made by the press is the one cut short.
    board().InjectShortRead(1);
    Press(control, value);
    EXPECT_TRUE(R0Writes().empty()) << control;
    EXPECT_EQ(board().Lmx().Reg(0), 0x6470) << control;
    EXPECT_EQ(R0Image(), 0x6470);
    EXPECT_EQ(R0Shown(), 0x6470);
    EXPECT_NE(Log().find("R0 could not be read: its write is skipped"), std::string::npos);
  }
}

// ---- opening the panel -------------------------------------------------------------------------

TEST_F(DebugPanelTest, OpeningTwiceShowsOnceAndTunesOnce) {
  // A value put into the image alone, so finding it on the panel after opening shows that the
  // display is filled from the image.
  SetR0Image(0x6471);
  board().ClearLogs();
  OperatorClick(panelMain, PANELMAIN_DEBUG);
  EXPECT_TRUE(PanelVisible(panelDebug));
  EXPECT_EQ(debugPanelShown, 1);
  EXPECT_EQ(R0Shown(), 0x6471);
  const size_t framesAfterFirst = board().SpiLog(10).size();
  EXPECT_GT(framesAfterFirst, 0u);  // the frequency was applied

  OperatorClick(panelMain, PANELMAIN_DEBUG);
  // The log is not cleared between the clicks, so an equal count means that the second click sent
  // nothing to the synthesizer.
  EXPECT_EQ(board().SpiLog(10).size(), framesAfterFirst);
  EXPECT_EQ(debugPanelShown, 1);
}

// ---- the poll ----------------------------------------------------------------------------------

TEST_F(DebugPanelTest, TemperatureFromRegister76) {
  // The poll does nothing while the panel is hidden, so it has to count as shown before the timer
  // fires.
  ShowLog();
  // The three points lie on 0.85 * code - 415: 500 gives 425 - 415 = 10.0, and 600 gives 510 - 415
  // = 95.0. Code 0 leaves the bare offset.
  const std::pair<int, const char*> cases[] = {{500, "10.0"}, {0, "-415.0"}, {600, "95.0"}};
  for (const auto& [code, text] : cases) {
    board().Lmx().SetTemperatureCode(code);
    Poll();
    EXPECT_EQ(Text(PANELDEBUG_TEMP_SENSOR), text) << "code " << code;
  }
}

struct PollCase {
  const char* name;
  // Stops the register reads altogether, whatever noRegs says.
  int noPoll;
  // Leaves out the divider registers but keeps the temperature read from register 76.
  int noRegs;
  std::vector<int> reads;
};

class DebugPanelPollTest : public DebugPanelTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(DebugPanelPollTest, ReadsRegistersInOrder) {
  const PollCase& c = GetParam();
  // Bit 15 is set on purpose: the divider shown must be 0x123, without that bit.
  board().Lmx().SetReg(36, 0x8123);
  board().Lmx().SetReg(42, 0x0001);
  board().Lmx().SetReg(43, 0x0002);
  board().Lmx().SetReg(38, 0x0003);
  board().Lmx().SetReg(39, 0x0004);
  SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_NOREADS, c.noPoll);
  SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_NOREGS, c.noRegs);
  ShowLog();
  board().ClearLogs();
  Poll();

  EXPECT_EQ(RegistersRead(), c.reads);
  if (c.noPoll) {
    EXPECT_TRUE(board().TransferLog().empty());
  }
  // Six reads occur only when both switches are off. In the other cases the divider fields must
  // keep their 0.
  const bool regsShown = c.reads.size() == 6;
  EXPECT_EQ(UVal(PANELDEBUG_N_DIVIDER), regsShown ? 0x123u : 0u);
  // Register 42 holds the high half and 43 the low half: 0x0001 and 0x0002 give 0x10002. The
  // denominator is joined the same way from 38 and 39.
  EXPECT_EQ(UVal(PANELDEBUG_N_FRAC_NUMERATOR), regsShown ? 0x10002u : 0u);
  EXPECT_EQ(UVal(PANELDEBUG_N_FRAC_DENOMINATOR), regsShown ? 0x30004u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Switches, DebugPanelPollTest,
                         ::testing::Values(PollCase{"All", 0, 0, {76, 36, 42, 43, 38, 39}},
                                           PollCase{"NoRegs", 0, 1, {76}},
                                           PollCase{"NoPoll", 1, 0, {}},
                                           PollCase{"Both", 1, 1, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugPanelTest, UptimeAndHeartbeatOnlyWhileShown) {
  uptimeTicks = 0;
  // With reads switched off, the transfer log must stay empty to the end, which shows that uptime
  // and heartbeat do not depend on the bus.
  SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_NOREADS, 1);
  board().ClearLogs();
  Poll();  // hidden: nothing at all
  EXPECT_EQ(uptimeTicks, 0u);
  EXPECT_EQ(Val(PANELDEBUG_HEARTBEAT_LED), 0);

  ShowLog();
  for (int i = 1; i <= 60; ++i) {
    Poll();
    // The lamp changes on each tick, so it is lit after odd ticks and dark after even ones.
    ASSERT_EQ(Val(PANELDEBUG_HEARTBEAT_LED), i % 2) << "tick " << i;
  }
  // Two ticks make one second, and an odd tick is rounded down: 60 and 61 both show 30.
  EXPECT_EQ(UVal(PANELDEBUG_UPTIME), 30u);
  Poll();
  EXPECT_EQ(UVal(PANELDEBUG_UPTIME), 30u);  // 61 ticks: still 30 s
  EXPECT_TRUE(board().TransferLog().empty());
}

// ---- test routines and hidden factory buttons --------------------------------------------------

TEST_F(DebugPanelTest, GoRunsTheSelectedRoutinesInOrderFromAnyPanel) {
  ShowLog();
  SetCtrlVal(panelDebug, PANELDEBUG_PLL, 1);
  SetCtrlVal(panelDebug, PANELDEBUG_SWITCHES, 1);
  board().ClearLogs();
  // The call names the main panel on purpose: "Go" works from there, whereas the line buttons
  // ignore a commit that carries another panel.
  CB_Debug(panelMain, PANELDEBUG_DEBUG_BUTTON, EVENT_COMMIT, nullptr, 0, 0);

  const std::vector<sim::SpiFrame> frames = board().SpiLog();
  int lastLmx = -1, firstSwitch = -1, lmxReads = 0;
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
    if (frames[i].csLine == 10) {
      lastLmx = i;
      ++lmxReads;
    }
    // Keeps the first switch frame only, while lastLmx moves on to the last synthesizer frame.
    // Comparing the two shows that the register dump was complete before the switch dump began.
    if (frames[i].csLine == 5 && firstSwitch < 0) firstSwitch = i;
  }
  // Every frame on the synthesizer's select is counted, so one extra access would fail this just
  // as a missing register would.
  EXPECT_EQ(lmxReads, kNumPllRegs);  // the whole register dump
  ASSERT_GE(firstSwitch, 0);         // the switch dump
  EXPECT_LT(lastLmx, firstSwitch);
  EXPECT_NE(Log().find("R000:"), std::string::npos);

  // With every routine off, "Go" does nothing.
  SetCtrlVal(panelDebug, PANELDEBUG_PLL, 0);
  SetCtrlVal(panelDebug, PANELDEBUG_SWITCHES, 0);
  board().ClearLogs();
  CallCtrlCallback(panelDebug, PANELDEBUG_DEBUG_BUTTON, EVENT_COMMIT);
  EXPECT_TRUE(board().TransferLog().empty());
}

TEST_F(DebugPanelTest, ShiftF6RevealsTheFactoryButtons) {
  auto visible = [](int control) {
    int v = -1;
    GetCtrlAttribute(panelDebug, control, ATTR_VISIBLE, &v);
    return v;
  };
  // Near misses: F6 without Shift, Shift with a different key code, and Shift+F6 with one more
  // modifier. The last shows that the whole key code has to match, not just contain Shift and F6.
  // They come before the real key because that one makes the buttons visible.
  for (int key : {static_cast<int>(VAL_F6_VKEY), VAL_SHIFT_MODIFIER | (VAL_F1_VKEY + 4),
                  VAL_MENUKEY_MODIFIER | VAL_SHIFT_MODIFIER | VAL_F6_VKEY}) {
    CallCtrlCallback(panelDebug, PANELDEBUG_DEBUG_MESSAGES, EVENT_KEYPRESS, key);
    EXPECT_EQ(visible(PANELDEBUG_PROG_USB), 0) << std::hex << key;
    EXPECT_EQ(visible(PANELDEBUG_FIX_REVISION), 0) << std::hex << key;
  }
  CallCtrlCallback(panelDebug, PANELDEBUG_DEBUG_MESSAGES, EVENT_KEYPRESS,
                   VAL_SHIFT_MODIFIER | VAL_F6_VKEY);
  EXPECT_EQ(visible(PANELDEBUG_PROG_USB), 1);
  EXPECT_EQ(visible(PANELDEBUG_FIX_REVISION), 1);
}

}  // namespace
