// The chips' protocol units without a bus: the MAX5715's words and voltage codes, the
// MAX14662's images and the rate divider's byte, against bytes taken from the parts' word
// layouts (not from the maps the units use).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "spi/max14662.h"
#include "spi/max5715.h"
#include "spi/rate_divider.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <class A>
Bytes ToBytes(const A& a) {
  return Bytes(a.begin(), a.end());
}

// ---- MAX5715 ---------------------------------------------------------------------------

TEST(Max5715Words, StartUpWordsAreResetPowerAndInternalReference) {
  EXPECT_EQ(ToBytes(max5715::kResetWord), (Bytes{0x51, 0x00, 0x00}));
  EXPECT_EQ(ToBytes(max5715::kPowerUpWord), (Bytes{0x40, 0x0F, 0x00}));
  EXPECT_EQ(ToBytes(max5715::kReferenceWord), (Bytes{0x77, 0x00, 0x00}));
}

struct WordCase {
  const char* name;
  int channel;
  int code;
  Bytes word;
};

// Each channel once, each code edge once: the code's bits 11:4 in byte 1, 3:0 at the top of
// byte 2, nothing of it in the command byte.
const WordCase kCodeWords[] = {
    {"ChannelAZero", 0, 0, {0x30, 0x00, 0x00}},
    {"ChannelBLowestBit", 1, 1, {0x31, 0x00, 0x10}},
    {"ChannelCMidScale", 2, 0x800, {0x32, 0x80, 0x00}},
    {"ChannelDTop", 3, 4095, {0x33, 0xFF, 0xF0}},
    {"MixedNibbles", 1, 0xABC, {0x31, 0xAB, 0xC0}},
    {"LowNibbleOnly", 2, 0x00F, {0x32, 0x00, 0xF0}},
    {"ThirteenthBitDropped", 0, 0x1001, {0x30, 0x00, 0x10}},
    {"ChannelWrapsInTwoBits", 5, 2, {0x31, 0x00, 0x20}},
};

class Max5715CodeWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(Max5715CodeWord, Bytes) {
  const WordCase& c = GetParam();
  EXPECT_EQ(ToBytes(max5715::CodeWord(c.channel, c.code)), c.word);
}

INSTANTIATE_TEST_SUITE_P(Cases, Max5715CodeWord, ::testing::ValuesIn(kCodeWords),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Max5715Words, RawWriterKeepsTheWholeAddressNibbleAndFramesEndInZero) {
  EXPECT_EQ(ToBytes(max5715::AddressedCodeWord(7, 0xABC)), (Bytes{0x37, 0xAB, 0xC0}));
  EXPECT_EQ(ToBytes(max5715::AddressedCodeWord(0x1F, 1)), (Bytes{0x3F, 0x00, 0x10}));
  EXPECT_EQ(ToBytes(max5715::SingleFrame(max5715::CodeWord(3, 4095))),
            (Bytes{0x33, 0xFF, 0xF0, 0x00}));
}

struct VoltsCase {
  const char* name;
  float volts;
  int single;  // CodeForVolts at 4.096 V full scale
  int burst;   // BurstCode
};

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Both paths agree on every voltage, the edges included: nothing below code 0, nothing above
// 4095, and a value that is no number goes out as 0 rather than as whatever the conversion of
// NaN gives.
const VoltsCase kVolts[] = {
    {"Zero", 0.0f, 0, 0},
    {"OneMillivolt", 0.001f, 1, 1},
    {"OneVolt", 1.0f, 999, 999},
    {"DefaultAmplitude", 2.9f, 2899, 2899},
    {"BelowTheTopThreshold", 4.095f, 4094, 4094},
    {"JustAboveTop", 4.0950002670288086f, 4095, 4095},
    {"FullScale", 4.096f, 4095, 4095},
    {"AboveFullScale", 5.0f, 4095, 4095},
    {"Infinite", kInf, 4095, 4095},
    {"Negative", -0.5f, 0, 0},
    {"NegativeInfinite", -kInf, 0, 0},
    {"NotANumber", kNan, 0, 0},
};

class Max5715Volts : public ::testing::TestWithParam<VoltsCase> {};

TEST_P(Max5715Volts, SingleAndBurstCodes) {
  const VoltsCase& c = GetParam();
  EXPECT_EQ(max5715::CodeForVolts(c.volts, 4.096f), c.single);
  EXPECT_EQ(max5715::BurstCode(c.volts), c.burst);
}

INSTANTIATE_TEST_SUITE_P(Cases, Max5715Volts, ::testing::ValuesIn(kVolts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- MAX14662 ------------------------------------------------------------------------------

enum class Change { InternalClock, ExternalClock, FirstPattern, SecondPattern };

struct ImageCase {
  const char* name;
  int before;
  Change change;
  int after;
};

// Switch 0 pattern reset, 1 pattern select, 2 divider reset, 4/5 internal/external clock: a
// change touches its own switches and keeps the others, and exactly one clock switch is closed
// afterwards whatever the image held.
const ImageCase kImages[] = {
    {"InternalFromNothing", 0x00, Change::InternalClock, 0x10},
    {"ExternalFromNothing", 0x00, Change::ExternalClock, 0x20},
    {"ExternalKeepsResetAndSelect", 0x13, Change::ExternalClock, 0x23},
    {"InternalKeepsDividerReset", 0x24, Change::InternalClock, 0x14},
    {"BothClocksClosedBecomeOne", 0x30, Change::ExternalClock, 0x20},
    {"ClockKeepsUnusedSwitches", 0xC0, Change::InternalClock, 0xD0},
    {"SecondPatternKeepsClock", 0x10, Change::SecondPattern, 0x12},
    {"SecondPatternTwice", 0x12, Change::SecondPattern, 0x12},
    {"FirstPatternKeepsResets", 0x27, Change::FirstPattern, 0x25},
};

class Max14662Image : public ::testing::TestWithParam<ImageCase> {};

TEST_P(Max14662Image, ChangeKeepsTheOtherSwitches) {
  const ImageCase& c = GetParam();
  int after = 0;
  switch (c.change) {
    case Change::InternalClock:
      after = max14662::WithClockSource(c.before, false);
      break;
    case Change::ExternalClock:
      after = max14662::WithClockSource(c.before, true);
      break;
    case Change::FirstPattern:
      after = max14662::WithPatternSelect(c.before, false);
      break;
    case Change::SecondPattern:
      after = max14662::WithPatternSelect(c.before, true);
      break;
  }
  EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, Max14662Image, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Max14662Bits, PulsedSwitchesAreTheResetsAndTheByteIsTheLowEightBits) {
  EXPECT_EQ(max14662::kPatternReset, 0x01);
  EXPECT_EQ(max14662::kDividerReset, 0x04);
  EXPECT_EQ(max14662::ImageByte(0x1A5), 0xA5);
  EXPECT_EQ(max14662::ImageByte(-1), 0xFF);
}

// ---- rate divider -----------------------------------------------------------------------

TEST(RateDivider, DivisorByteIsTheLowEightBits) {
  EXPECT_EQ(ratediv::DivisorByte(ratediv::kEyeDivide), 0x08);
  EXPECT_EQ(ratediv::DivisorByte(ratediv::kPrbs7Divide), 0x7F);
  EXPECT_EQ(ratediv::DivisorByte(255), 0xFF);
  EXPECT_EQ(ratediv::DivisorByte(256), 0x00);
  EXPECT_EQ(ratediv::DivisorByte(0x1234), 0x34);
}

}  // namespace
