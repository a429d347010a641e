// The analog switch image, its reset pulses and dump, and the five output controls, on the
// simulated board.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/chips.h"
#include "spi/max14662.h"
#include "support/board_fixture.h"

namespace {

// Checks the switch image and the controls that change it by calling the reset, write and dump
// functions directly and by operating the output controls on the main panel. SetUp opens the
// simulated board; the tests then look at the bytes sent to the switch, the synthesiser's register
// fields, the board's output lines and the state of the controls. Setting the image sends nothing
// by itself, so a test can choose a starting value without adding to the log. OUT_POWER takes
// kNoResetMarker as its last argument to hold back a reset pulse, and several tests compare calls
// with and without it.
class SwitchTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
  }
  std::vector<double> SwitchTimes() {
    std::vector<double> t;
    for (const sim::SpiFrame& f : board().SpiLog(LINE_SC_SW)) t.push_back(f.time);
    return t;
  }
  // Starts at -1, so an attribute that was not filled in matches neither of the expected values 0
  // and 1.
  int MainAttr(int control, int attribute) {
    int v = -1;
    GetCtrlAttribute(panelMain, control, attribute, &v);
    return v;
  }
  // The level of one output line, 0 or 1, taken from its bit in the board's combined levels.
  int Line(int line) { return (board().Levels() >> line) & 1; }
  // The debug panel's "no reads" box, which the external clock ticks and the internal clock clears
  // again.
  int NoPoll() {
    int v = -1;
    GetCtrlVal(panelDebug, PANELDEBUG_DEBUG_NOREADS, &v);
    return v;
  }
};

TEST_F(SwitchTest, ResetPulsesAndTheirSpacing) {
  struct Pulse {
    int (*fn)();
    std::vector<uint8_t> bytes;
    double spacing;
  };
  // CB_Reset raises bit 0 (0x12 to 0x13) for 50 ms, DV_Reset bit 2 (0x12 to 0x16) for 20 ms.
  const Pulse cases[] = {{CB_Reset, {0x12, 0x13, 0x12}, 0.05},
                         {DV_Reset, {0x12, 0x16, 0x12}, 0.02}};
  for (const Pulse& p : cases) {
    board().ClearLogs();
    max14662::SetImage(0x12);
    EXPECT_EQ(p.fn(), 0);
    EXPECT_EQ(SwitchBytes(), p.bytes);
    const std::vector<double> t = SwitchTimes();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_NEAR(t[1] - t[0], p.spacing, 0.004);  // the wait, plus the bus's own 3 ms
    EXPECT_NEAR(t[2] - t[1], p.spacing, 0.004);
    // The check above allows 4 ms either way; this one rules out the short side, so a pulse may
    // run long but never less than its wait. The 1e-9 only absorbs rounding.
    EXPECT_GE(t[1] - t[0], p.spacing - 1e-9);
    EXPECT_EQ(max14662::Image(), 0x12);
    EXPECT_EQ(board().Switch().Value(), 0x12);
  }
}

// The image is wider than the byte sent: 0x1A5 goes out as 0xA5. Of the arguments tried, 1 sends
// and 0 and 2 do not.
TEST_F(SwitchTest, WriteSendsTheLowByteOnlyWhenAsked) {
  max14662::SetImage(0x1A5);
  writeSwitch(0);
  writeSwitch(2);
  EXPECT_TRUE(SwitchBytes().empty());
  writeSwitch(1);
  EXPECT_EQ(SwitchBytes(), std::vector<uint8_t>{0xA5});
}

TEST_F(SwitchTest, DumpPrintsTheByteReadAndRestoresTheImage) {
  max14662::SetImage(0x12);
  // Puts the image into the chip first, so that the dump has a known value to read back.
  writeSwitch(1);
  board().ClearLogs();
  ShowLog();
  switchMax14662Dump();
  EXPECT_EQ(Log(), "Switch: 12 logical 12\n");
  const std::vector<sim::SpiFrame> frames = board().SpiLog(LINE_SC_SW);
  ASSERT_EQ(frames.size(), 2u);  // the read, then the image again
  EXPECT_EQ(frames[1].mosi, std::vector<uint8_t>{0x12});
  EXPECT_EQ(board().Switch().Value(), 0x12);
}

TEST_F(SwitchTest, DumpWithoutDeviceDoesNothing) {
  closeUsb();
  board().ClearLogs();
  ShowLog();
  switchMax14662Dump();
  EXPECT_EQ(Log().find("Switch:"), std::string::npos);
  EXPECT_TRUE(board().TransferLog().empty());
}

// Each field is three bits wide and starts at `shift`. With all bits set beforehand, a neighbour
// cleared by mistake would show: level 5 in register 79 gives 0xFFF1 | 0x000A = 0xFFFB, and in
// register 80 0xFE3F | 0x0140 = 0xFF7F. Only output A's control is followed by a reset pulse.
TEST_F(SwitchTest, PowerLevelsChangeOnlyTheirFields) {
  struct Power {
    int control, reg, shift;
    bool pulse;
  };
  const Power cases[] = {{PANELMAIN_OUT_A_POWER, 79, 1, true},
                         {PANELMAIN_OUT_B_POWER, 80, 6, false}};
  for (const Power& p : cases) {
    board().Lmx().SetReg(p.reg, 0xFFFF);
    board().ClearLogs();
    ASSERT_EQ(OperatorSetValue(panelMain, p.control, 5, false), 0);
    EXPECT_EQ(board().Lmx().Reg(p.reg), (0xFFFF & ~(7 << p.shift)) | (5 << p.shift)) << p.reg;
    EXPECT_EQ(SwitchBytes().size(), p.pulse ? 3u : 0u) << p.reg;
  }
}

// The marker holds back the pulse alone; the power level must still reach bits 1 to 3 of register
// 79.
TEST_F(SwitchTest, NoResetMarkerLeavesThePulseOut) {
  SetCtrlVal(panelMain, PANELMAIN_OUT_A_POWER, 3);
  OUT_POWER(panelMain, PANELMAIN_OUT_A_POWER, EVENT_VAL_CHANGED, nullptr, 0, kNoResetMarker);
  EXPECT_EQ((board().Lmx().Reg(79) >> 1) & 7, 3);
  EXPECT_TRUE(SwitchBytes().empty());
  // Other events are ignored altogether.
  OUT_POWER(panelMain, PANELMAIN_OUT_A_POWER, EVENT_RIGHT_CLICK, nullptr, 0, 0);
  EXPECT_TRUE(SwitchBytes().empty());
}

TEST_F(SwitchTest, ClockOutputMuteSetsBitAndDimsTheGroup) {
  struct Mute {
    int value, allEnable, bit, outDimmed;
  };
  // Bit 8 follows the mute control alone, but the group is dimmed for either reason: in the last
  // row the clock output is not muted, yet it stays dimmed because all outputs are off.
  const Mute cases[] = {{1, 1, 1, 1}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  for (const Mute& m : cases) {
    SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, m.allEnable);
    SetCtrlVal(panelMain, PANELMAIN_CLOCKOUT_MUTE, m.value);
    OUT_POWER(panelMain, PANELMAIN_CLOCKOUT_MUTE, EVENT_COMMIT, nullptr, 0, kNoResetMarker);
    EXPECT_EQ((board().Lmx().Reg(79) >> 8) & 1, m.bit);
    EXPECT_EQ(MainAttr(PANELMAIN_B_DIVIDER, ATTR_DIMMED), m.outDimmed);
  }
}

TEST_F(SwitchTest, ExternalClockMutesEverythingWithoutPulse) {
  max14662::SetImage(0x10);
  ASSERT_EQ(OperatorClick(panelMain, PANELMAIN_EXTERNAL_FS), 0);
  EXPECT_EQ(MainI(PANELMAIN_EXTERNAL_FS), 1);
  // One byte and no pulse: bit 4 of the image is cleared and bit 5 set, 0x10 to 0x20.
  EXPECT_EQ(SwitchBytes(), std::vector<uint8_t>{0x20});
  EXPECT_EQ(MainI(PANELMAIN_ALL_ENABLE), 0);
  EXPECT_EQ(MainAttr(PANELMAIN_ALL_ENABLE, ATTR_VISIBLE), 0);
  EXPECT_EQ(MainAttr(PANELMAIN_CLOCKOUT_MUTE, ATTR_VISIBLE), 0);
  EXPECT_EQ(MainAttr(PANELMAIN_FREQUENCY, ATTR_DIMMED), 1);  // CLK_IN
  EXPECT_EQ(MainAttr(PANELMAIN_B_DIVIDER, ATTR_DIMMED), 1);  // CLK_OUT
  EXPECT_EQ(NoPoll(), 1);
  EXPECT_EQ(Line(LINE_MUTE_2820), 1);
  EXPECT_EQ(Line(LINE_EN_2820), 0);
}

TEST_F(SwitchTest, BackToInternalByClickPulsesTwice) {
  ASSERT_EQ(OperatorClick(panelMain, PANELMAIN_EXTERNAL_FS), 0);  // external
  board().ClearLogs();
  ASSERT_EQ(OperatorClick(panelMain, PANELMAIN_EXTERNAL_FS), 0);  // internal again
  // The byte that selects the internal clock, then two full pulses of three bytes each. The 0x20
  // from the switch to external is not in the list because the log was cleared after it.
  EXPECT_EQ(SwitchBytes(), (std::vector<uint8_t>{0x10, 0x10, 0x11, 0x10, 0x10, 0x11, 0x10}));
  EXPECT_EQ(MainI(PANELMAIN_ALL_ENABLE), 1);
  EXPECT_EQ(MainAttr(PANELMAIN_ALL_ENABLE, ATTR_VISIBLE), 1);
  EXPECT_EQ(MainAttr(PANELMAIN_CLOCKOUT_MUTE, ATTR_VISIBLE), 1);
  EXPECT_EQ(MainAttr(PANELMAIN_FREQUENCY, ATTR_DIMMED), 0);
  EXPECT_EQ(NoPoll(), 0);
  EXPECT_EQ(Line(LINE_MUTE_2820), 0);
  EXPECT_EQ(Line(LINE_EN_2820), 1);
}

// Applies a stored setting through the callback, with 1 as the fifth argument and the marker as
// the last. Unlike a click, which turns all outputs on, this must leave the enable as it was set.
// With outputs enabled one pulse remains of the click's two; with them disabled only the selecting
// byte goes out.
TEST_F(SwitchTest, ConfigurationApplyKeepsTheStoredEnable) {
  struct Apply {
    int allEnable;
    std::vector<uint8_t> bytes;
  };
  const Apply cases[] = {{1, {0x10, 0x10, 0x11, 0x10}}, {0, {0x10}}};
  for (const Apply& a : cases) {
    board().ClearLogs();
    // Starting from an empty image shows that bit 4 in the expected 0x10 is set by the callback.
    max14662::SetImage(0);
    SetCtrlVal(panelMain, PANELMAIN_EXTERNAL_FS, 0);
    SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, a.allEnable);
    OUT_POWER(panelMain, PANELMAIN_EXTERNAL_FS, EVENT_VAL_CHANGED, nullptr, 1, kNoResetMarker);
    EXPECT_EQ(MainI(PANELMAIN_ALL_ENABLE), a.allEnable);
    EXPECT_EQ(SwitchBytes(), a.bytes);
    EXPECT_EQ(Line(LINE_EN_2820), a.allEnable);
  }
}

// The two groups dim separately: with all outputs enabled but the clock output muted, the
// frequency stays usable while the B divider is dimmed. The click further down toggles the enable
// from 1 to 0.
TEST_F(SwitchTest, AllEnableWithClockOutputOff) {
  SetCtrlVal(panelMain, PANELMAIN_CLOCKOUT_MUTE, 1);
  SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 1);
  OUT_POWER(panelMain, PANELMAIN_ALL_ENABLE, EVENT_VAL_CHANGED, nullptr, 0, 0);
  EXPECT_EQ(MainAttr(PANELMAIN_FREQUENCY, ATTR_DIMMED), 0);
  EXPECT_EQ(MainAttr(PANELMAIN_B_DIVIDER, ATTR_DIMMED), 1);
  EXPECT_EQ(SwitchBytes().size(), 3u);  // the closing pulse

  // Muting all from the button: everything dims and the pins follow; no pulse.
  board().ClearLogs();
  ASSERT_EQ(OperatorClick(panelMain, PANELMAIN_ALL_ENABLE), 0);
  EXPECT_EQ(MainAttr(PANELMAIN_FREQUENCY, ATTR_DIMMED), 1);
  EXPECT_EQ(MainAttr(PANELMAIN_CLOCKOUT_MUTE, ATTR_VISIBLE), 0);
  EXPECT_EQ(Line(LINE_MUTE_2820), 1);
  EXPECT_EQ(Line(LINE_EN_2820), 0);
  EXPECT_TRUE(SwitchBytes().empty());
}

}  // namespace
