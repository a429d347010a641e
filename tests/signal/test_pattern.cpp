// Pattern selection, the reset buttons and the rate divider on the simulated board.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/chips.h"
#include "spi/max14662.h"
#include "spi/rate_divider.h"
#include "support/board_fixture.h"

namespace {

// Drives the pattern selector, the reset buttons and the rate divider, either as an operator would
// or by calling their callbacks directly, then compares the bytes that reached the switch and the
// divider. SetUp opens the simulated board, so each test starts with a working bus. The board logs
// its frames per select line, and Bytes() reduces one line's log to a list that shows values,
// order and count together. Tests that expect exact switch bytes set the switch image first,
// because a pulse sends that image with one bit changed. Logs build up until ClearLogs, so a test
// with several stages clears them in between.
class PatternTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
  }
  // Keeps only the first byte of a frame, which is enough for chips that take one byte at a time;
  // a frame without outgoing data is skipped, since it has no first byte.
  std::vector<uint8_t> Bytes(int line) {
    std::vector<uint8_t> bytes;
    for (const sim::SpiFrame& f : board().SpiLog(line)) {
      if (!f.mosi.empty()) bytes.push_back(f.mosi[0]);
    }
    return bytes;
  }
};

// Index 1 sets bit 1 of the image: 0x10 becomes 0x12. The first byte is the selection itself, the
// other three are the reset pulse: image, image with bit 0 set (0x13), image again.
TEST_F(PatternTest, SelectingTheSecondPatternSetsItsBitThenResets) {
  max14662::SetImage(0x10);
  ASSERT_EQ(OperatorSelectIndex(panelMain, PANELMAIN_DATA_SELECT, 1), 0);
  EXPECT_EQ(Bytes(LINE_SC_SW), (std::vector<uint8_t>{0x12, 0x12, 0x13, 0x12}));
  const std::vector<sim::SpiFrame> f = board().SpiLog(LINE_SC_SW);
  // f[0] is the selection, so the pulse runs from f[1] to f[3]: 50 ms before bit 0 rises and 50 ms
  // while it is high.
  EXPECT_NEAR(f[2].time - f[1].time, 0.05, 0.004);
  EXPECT_NEAR(f[3].time - f[2].time, 0.05, 0.004);

  board().ClearLogs();
  ASSERT_EQ(OperatorSelectIndex(panelMain, PANELMAIN_DATA_SELECT, 0), 0);
  EXPECT_EQ(Bytes(LINE_SC_SW), (std::vector<uint8_t>{0x10, 0x10, 0x11, 0x10}));
}

// The callback gets a panel and control that are not the selector's own, so it passes only if the
// choice is read from the main panel.
TEST_F(PatternTest, CommitFromAnyPanelAppliesTheMainSelection) {
  SetCtrlVal(panelMain, PANELMAIN_DATA_SELECT, 1);
  CB_DataSelect(panelDebug, PANELDEBUG_PLL, EVENT_VAL_CHANGED, nullptr, 0, 0);
  EXPECT_TRUE(board().SpiLog(LINE_SC_SW).empty());  // commit only
  CB_DataSelect(panelDebug, PANELDEBUG_PLL, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(max14662::Image() & 0x02, 0x02);
  EXPECT_EQ(board().Switch().Value() & 0x02, 0x02);
}

// The two buttons pulse different bits of the same image: bit 0 for the pattern (0x12 to 0x13) and
// bit 2 for the divider (0x12 to 0x16). Bit 1, the selected pattern, must survive both.
TEST_F(PatternTest, ResetButtons) {
  max14662::SetImage(0x12);
  ASSERT_EQ(OperatorClick(panelMain, PANELMAIN_COMMANDBUTTON), 0);
  EXPECT_EQ(Bytes(LINE_SC_SW), (std::vector<uint8_t>{0x12, 0x13, 0x12}));
  board().ClearLogs();
  // The divider's reset button starts dimmed; its callback is what matters here.
  ASSERT_EQ(CallCtrlCallback(panelMain, PANELMAIN_COMMANDBUTTON_DIVIDER, EVENT_COMMIT), 0);
  EXPECT_EQ(Bytes(LINE_SC_SW), (std::vector<uint8_t>{0x12, 0x16, 0x12}));
  board().ClearLogs();
  // A mouse click event without a commit must not pulse.
  CallCtrlCallback(panelMain, PANELMAIN_COMMANDBUTTON, EVENT_LEFT_CLICK);
  EXPECT_TRUE(board().SpiLog(LINE_SC_SW).empty());
}

struct DividerCase {
  const char* name;
  int pressed;  // eye_out, prbs7_out, or DIVIDER_4726 with `value`
  int value;
  int divideBy, prbs7, eye;
  uint8_t byte;
};

// Parameterised failures name the case.
void PrintTo(const DividerCase& c, std::ostream* os) {
  *os << c.name;
}

// In these rows the prbs7 indicator goes with multiples of 127 (127, 254 and also 0) and the eye
// indicator with the rest. The byte is the low eight bits of the divisor, so 0 and 256 both send
// 0x00 and differ only in the stored value and the indicators.
const DividerCase kDividerCases[] = {
    {"Prbs7Preset", PANELMAIN_prbs7_out, 0, 127, 1, 0, 0x7F},
    {"EyePreset", PANELMAIN_eye_out, 0, 8, 0, 1, 0x08},
    {"Sixteen", PANELMAIN_DIVIDER_4726, 16, 16, 0, 1, 0x10},
    {"TwiceAPeriod", PANELMAIN_DIVIDER_4726, 254, 254, 1, 0, 0xFE},
    {"Zero", PANELMAIN_DIVIDER_4726, 0, 0, 1, 0, 0x00},
    {"Top", PANELMAIN_DIVIDER_4726, 256, 256, 0, 1, 0x00},
};

class DividerTest : public PatternTest, public ::testing::WithParamInterface<DividerCase> {};

TEST_P(DividerTest, PresetsIndicatorsByteAndReset) {
  const DividerCase& c = GetParam();
  max14662::SetImage(0x10);
  if (c.pressed == PANELMAIN_DIVIDER_4726) {
    ASSERT_EQ(OperatorSetValue(panelMain, c.pressed, c.value), 0);
  } else {
    ASSERT_EQ(OperatorClick(panelMain, c.pressed), 0);
  }
  EXPECT_EQ(MainI(PANELMAIN_DIVIDER_4726), c.divideBy);
  EXPECT_EQ(MainI(PANELMAIN_prbs7_out), c.prbs7);
  EXPECT_EQ(MainI(PANELMAIN_eye_out), c.eye);
  // The stored divisor keeps its full width: 256 is still 256 here although the byte sent is 0x00.
  EXPECT_EQ(RateDivisor(1), c.divideBy);

  // The byte reached the divider, so the translator was enabled while it was sent.
  EXPECT_EQ(Bytes(LINE_CS_DIV), std::vector<uint8_t>{c.byte});
  EXPECT_EQ(board().Divider().Value(), c.byte);
  EXPECT_EQ(board().Divider().WritesLost(), 0);
  EXPECT_EQ((board().Levels() >> LINE_FXL4252_EN) & 1, 1);  // disabled again afterwards

  // 20 ms between the translator going low and the byte, and between the byte and going high.
  const double sent = board().SpiLog(LINE_CS_DIV)[0].time;
  // Finds the last write before the divider byte and the first one after it. `before` is
  // overwritten until the byte is reached, while `after` is set once; the 1e-9 margin keeps the
  // byte's own transfer out of both. If either neighbour is missing, its -1 makes the range checks
  // fail.
  double before = -1, after = -1;
  for (const sim::Transfer& t : board().TransferLog()) {
    if (!t.write) continue;
    if (t.time < sent - 1e-9) before = t.time;
    if (t.time > sent + 1e-9 && after < 0) after = t.time;
  }
  EXPECT_GE(sent - before, 0.02);
  EXPECT_LT(sent - before, 0.03);
  EXPECT_GE(after - sent, 0.02);
  EXPECT_LT(after - sent, 0.03);

  // Then the divider reset pulse, after the byte.
  EXPECT_EQ(Bytes(LINE_SC_SW), (std::vector<uint8_t>{0x10, 0x14, 0x10}));
  EXPECT_GT(board().SpiLog(LINE_SC_SW)[0].time, sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, DividerTest, ::testing::ValuesIn(kDividerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The dump makes two frames on the divider's line but only one counts as a write taken, the
// second, which puts 0x10 back. The log shows the value in hexadecimal, so 16 prints as 10.
TEST_F(PatternTest, DividerDumpPrintsAndWritesTheLastValueBack) {
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 16);
  CB_DIVIDER(panelMain, PANELMAIN_DIVIDER_4726, EVENT_COMMIT, nullptr, 0, 0);
  const int taken = board().Divider().WritesTaken();
  board().ClearLogs();
  ShowLog();
  rateDivDump();
  EXPECT_EQ(Log(), "Rate Div: (10)\n");
  EXPECT_EQ(board().Divider().WritesTaken(), taken + 1);
  const std::vector<sim::SpiFrame> f = board().SpiLog(LINE_CS_DIV);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].mosi, std::vector<uint8_t>{0x10});
  EXPECT_TRUE(board().SpiLog(LINE_SC_SW).empty());  // no reset after a dump
}

TEST_F(PatternTest, DividerDumpWithoutDeviceDoesNothing) {
  closeUsb();
  // Cleared after the close, so that only transfers made by the dump could show up.
  board().ClearLogs();
  ShowLog();
  rateDivDump();
  EXPECT_EQ(Log().find("Rate Div"), std::string::npos);
  EXPECT_TRUE(board().TransferLog().empty());
}

TEST_F(PatternTest, RateDivisorSlots) {
  setRateDivisor(0, 0x1234);
  EXPECT_EQ(RateDivisor(0), 0x1234);
  EXPECT_EQ(Bytes(LINE_CS_DIV), std::vector<uint8_t>{0x34});  // low byte only
  // A slot the program does not have is refused, not written past the image.
  board().ClearLogs();
  setRateDivisor(2, 5);
  setRateDivisor(-1, 5);
  EXPECT_TRUE(board().TransferLog().empty());
  EXPECT_EQ(RateDivisor(0), 0x1234);
}

// None of the bits of the earlier image 0x3C may appear in the bytes: this initialisation starts
// from its own values and ends with 0x00.
TEST_F(PatternTest, AlternativeInitialisation) {
  max14662::SetImage(0x3C);
  EXPECT_EQ(InitializeConfig_4790(), 0);
  EXPECT_EQ(Bytes(LINE_SC_SW), (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}));
  const std::vector<sim::SpiFrame> f = board().SpiLog(LINE_SC_SW);
  EXPECT_GE(f[2].time - f[1].time, 0.05);
}

}  // namespace
