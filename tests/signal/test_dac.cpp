// The MAX5715 words: start-up, voltage and raw codes, bursts, and the slides' callbacks.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "signal/dac.h"
#include "sim/chips.h"
#include "spi/max5715.h"
#include "support/board_fixture.h"

namespace {

// Checks DAC output at the wire: a test calls a write function or plays an operator event on a
// slide, then compares the bytes the simulated board logged on the DAC's chip select with literal
// words. Many tests also ask the simulated chip which code it latched, so framing and decoding are
// checked separately. The fixture opens the board before each test. The frame log keeps growing
// within a test, so loops that count frames clear it at the start of each pass.
class DacTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
  }
  std::vector<std::vector<uint8_t>> Frames() {
    std::vector<std::vector<uint8_t>> frames;
    for (const sim::SpiFrame& f : board().SpiLog(LINE_CS_DAC)) frames.push_back(f.mosi);
    return frames;
  }
};

using Bytes = std::vector<uint8_t>;

TEST_F(DacTest, StartUpSendsThreeWords) {
  EXPECT_EQ(dac_init(), 0);
  EXPECT_EQ(Frames(), (std::vector<Bytes>{{0x51, 0, 0}, {0x40, 0x0F, 0}, {0x77, 0, 0}}));
  const std::vector<sim::SpiFrame> f = board().SpiLog(LINE_CS_DAC);
  // The second word must follow the first by at least 0.01 on the board's clock; comparing bytes
  // alone would not notice a lost wait.
  EXPECT_GE(f[1].time - f[0].time, 0.01);
  EXPECT_TRUE(board().Dac().WasReset());
  EXPECT_TRUE(board().Dac().Powered());
  EXPECT_TRUE(board().Dac().InternalReference());
}

// One single write: the value as a caller passes it, either volts or a raw code offset by 100, and
// the exact four bytes expected for it.
struct WordCase {
  const char* name;
  int channel;
  float value;
  Bytes word;
};

// Parameterised failures name the case.
void PrintTo(const WordCase& c, std::ostream* os) {
  *os << c.name;
}

// The voltage codes match truncating the value divided by single-precision 0.001, which is
// slightly more than 0.001: 1.0 gives 999.99995, hence 999 and not 1000. Raw values lose their
// offset of 100 and their fraction, so 4195 gives 4095 and 100.9 gives 0. Voltages are clamped at
// both ends, while a raw code too large for 12 bits wraps.
const WordCase kWordCases[] = {
    {"OneVolt", 0, 1.000f, {0x30, 0x3E, 0x70, 0x00}},           // code 999
    {"DefaultAmplitude", 1, 2.900f, {0x31, 0xB5, 0x30, 0x00}},  // code 2899
    {"AboveFullScale", 2, 5.0f, {0x32, 0xFF, 0xF0, 0x00}},
    {"Negative", 3, -0.5f, {0x33, 0x00, 0x00, 0x00}},
    {"OneMillivolt", 0, 0.001f, {0x30, 0x00, 0x10, 0x00}},  // code 1
    // The single-precision 4.095 lies just below 4.095 and under the top code's threshold
    // (4.0950001945); the next float up is above it.
    {"FourPointZeroNineFive", 1, 4.095f, {0x31, 0xFF, 0xE0, 0x00}},      // code 4094
    {"JustAboveTop", 1, 4.0950002670288086f, {0x31, 0xFF, 0xF0, 0x00}},  // code 4095
    {"RawTop", 3, 4195.0f, {0x33, 0xFF, 0xF0, 0x00}},
    {"RawZero", 1, 100.0f, {0x31, 0x00, 0x00, 0x00}},
    {"RawFraction", 2, 100.9f, {0x32, 0x00, 0x00, 0x00}},
    {"RawBeyondTwelveBits", 2, 4296.0f, {0x32, 0x06, 0x40, 0x00}},  // 4196: low 12 bits 100
};

class DacWord : public DacTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(DacWord, OneFrameOfFourBytes) {
  const WordCase& c = GetParam();
  dac_write(c.channel, c.value);
  EXPECT_EQ(Frames(), std::vector<Bytes>{c.word});
  // The 12-bit code is left-aligned across two bytes: 0x3E and 0x70 give 0x3E7, which is 999.
  const int code = (c.word[1] << 4) | (c.word[2] >> 4);
  EXPECT_EQ(board().Dac().Code(c.channel), code);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DacWord, ::testing::ValuesIn(kWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DacTest, ChannelWithoutADeviceIsRefused) {
  ShowLog();
  dac_write(4, 1.0f);
  dac_write(-1, 1.0f);
  EXPECT_TRUE(Frames().empty());
  EXPECT_NE(Log().find("dac_write: no DAC channel 4\n"), std::string::npos);
}

// Seven words of three bytes share one frame of 21 bytes, without the fourth byte that a single
// write carries. Each word repeats the command and channel byte, 0x32 for channel 2.
TEST_F(DacTest, BurstIsOneFrameOfThreeByteWords) {
  // The burst's upper clamp reaches the top code, like a single write.
  const float values[7] = {2.71f, 2.70f, 2.69f, 4.2f, -1.0f, 0.001f, 4.0950002670288086f};
  dac_write_F(2, values, 7);
  const std::vector<Bytes> frames = Frames();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), 21u);
  for (size_t i = 0; i < 21; i += 3) EXPECT_EQ(frames[0][i], 0x32) << i;
  std::vector<std::pair<int, int>> expected = {{2, 2709}, {2, 2699}, {2, 2689}, {2, 4095},
                                               {2, 0},    {2, 1},    {2, 4095}};
  EXPECT_EQ(board().Dac().Writes(), expected);
}

// Looks at the whole transfer log, not just the DAC frames, so an empty or null burst may not
// cause traffic for any chip.
TEST_F(DacTest, EmptyBurstSendsNothing) {
  const float v = 1.0f;
  dac_write_F(0, &v, 0);
  dac_write_F(0, nullptr, 3);
  EXPECT_TRUE(board().TransferLog().empty());
}

// The first argument, 7, leaves no mark on the frame; the channel and the left-aligned code 0xABC
// do.
TEST_F(DacTest, RawWordOfTheUnusedWriter) {
  max5715_dac_write(7, 1, 0xABC);
  EXPECT_EQ(Frames(), (std::vector<Bytes>{{0x31, 0xAB, 0xC0, 0x00}}));
}

TEST_F(DacTest, EachSlideWritesItsChannel) {
  struct Slide {
    int control, channel;
  };
  const Slide slides[] = {{PANELMAIN_PHASE_SHIFT, 0},
                          {PANELMAIN_DATA_AMPLITUDE, 1},
                          {PANELMAIN_PHASE_SHIFT_DEL, 2},
                          {PANELMAIN_DATA_AMPLITUDE_DEL, 3}};
  for (const Slide& s : slides) {
    board().ClearLogs();
    ASSERT_EQ(OperatorSetValue(panelMain, s.control, 3.0), 0);  // value changed, then commit
    const std::vector<Bytes> frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][0], 0x30 | s.channel);
    // Both events send the same word, so the commit repeats the value already written during the
    // change.
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(board().Dac().Code(s.channel), 2999);
  }
}

// Calls the callback directly to give it combinations the panel would not normally route to it.
// Each one must be ignored on account of its panel, its control, its event or its control's data
// type.
TEST_F(DacTest, OtherPanelsAndControlsWriteNothing) {
  CB_DAC(panelDebug, PANELMAIN_PHASE_SHIFT, EVENT_COMMIT, nullptr, 0, 0);
  CB_DAC(panelMain, PANELMAIN_FREQUENCY, EVENT_COMMIT, nullptr, 0, 0);
  CB_DAC(panelMain, PANELMAIN_PHASE_SHIFT, EVENT_GOT_FOCUS, nullptr, 0, 0);
  // The wheel acts on float controls only.
  CB_DAC(panelMain, PANELMAIN_OUT_A_POWER, EVENT_MOUSE_WHEEL_SCROLL, nullptr, MOUSE_WHEEL_SCROLL_UP,
         0);
  int power = 0;
  GetCtrlVal(panelMain, PANELMAIN_OUT_A_POWER, &power);
  EXPECT_EQ(power, 7);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(DacTest, WheelStepsByTheIncrementInForce) {
  struct Wheel {
    int vernierIndex;  // 0 "Vernier", 1 "Coarse"
    bool rightHeld;
    int direction;
    float expect;
  };
  const Wheel cases[] = {
      {0, false, MOUSE_WHEEL_SCROLL_UP, 2.701f},   {0, true, MOUSE_WHEEL_SCROLL_UP, 2.710f},
      {1, true, MOUSE_WHEEL_SCROLL_UP, 2.800f},    {1, false, MOUSE_WHEEL_SCROLL_DOWN, 2.690f},
      {0, false, MOUSE_WHEEL_SCROLL_DOWN, 2.699f}, {0, false, 7, 2.700f},
  };
  for (const Wheel& w : cases) {
    board().ClearLogs();
    ASSERT_EQ(OperatorSelectIndex(panelMain, PANELMAIN_VERNIER, w.vernierIndex), 0);
    SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 2.7f);
    // The press must come before the scroll and the release after it, because the fast state lasts
    // between those two events. A missing release would carry it into the next case.
    if (w.rightHeld) CallCtrlCallback(panelMain, PANELMAIN_PHASE_SHIFT, EVENT_RIGHT_CLICK);
    CallCtrlCallback(panelMain, PANELMAIN_PHASE_SHIFT, EVENT_MOUSE_WHEEL_SCROLL, w.direction);
    if (w.rightHeld) CallCtrlCallback(panelMain, PANELMAIN_PHASE_SHIFT, EVENT_RIGHT_CLICK_UP);
    EXPECT_FLOAT_EQ(MainF(PANELMAIN_PHASE_SHIFT), w.expect);
    // Every wheel notch writes the channel, whatever its direction.
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0][0], 0x30);
    EXPECT_FALSE(DacWheelFast());
  }
}

// One more step from 3.3 would give 3.301; the slide must stay at its upper limit.
TEST_F(DacTest, WheelKeepsTheSlideInItsRange) {
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 3.3f);
  CallCtrlCallback(panelMain, PANELMAIN_PHASE_SHIFT, EVENT_MOUSE_WHEEL_SCROLL,
                   MOUSE_WHEEL_SCROLL_UP);
  EXPECT_FLOAT_EQ(MainF(PANELMAIN_PHASE_SHIFT), 3.3f);
}

TEST_F(DacTest, VernierSetsIncrementAndPrecisionOfAllFourSlides) {
  struct Mode {
    int index;
    double increment;
    int precision;
  };
  // The expected increments are floats widened to double because the comparison below is exact,
  // and a plain 0.01 differs from the widened 0.01f. Coarse runs first, so the second pass also
  // shows that Vernier brings back the finer step and the third decimal.
  for (const Mode& m :
       {Mode{1, static_cast<double>(0.01f), 2}, Mode{0, static_cast<double>(0.001f), 3}}) {
    ASSERT_EQ(OperatorSelectIndex(panelMain, PANELMAIN_VERNIER, m.index), 0);
    for (int control : {PANELMAIN_PHASE_SHIFT, PANELMAIN_DATA_AMPLITUDE, PANELMAIN_PHASE_SHIFT_DEL,
                        PANELMAIN_DATA_AMPLITUDE_DEL}) {
      double increment = 0;
      int precision = 0;
      GetCtrlAttribute(panelMain, control, ATTR_INCR_VALUE, &increment);
      GetCtrlAttribute(panelMain, control, ATTR_PRECISION, &precision);
      EXPECT_EQ(increment, m.increment) << control;
      EXPECT_EQ(precision, m.precision) << control;
    }
  }
}

}  // namespace
