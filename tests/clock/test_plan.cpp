// The frequency plan: the arithmetic alone, then whole plans applied to the simulated board and
// checked on the registers the simulated LMX2820 holds and on the debug-panel controls.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "sim/chips.h"
#include "spi/max14662.h"
#include "support/board_fixture.h"

namespace {

int Field(int value, int hi, int lo) {
  return (value >> lo) & ((1 << (hi - lo + 1)) - 1);
}

// A frequency reached by summing 0.1 GHz steps that ends a rounding error below 10 GHz.
double SummedTen() {
  double f = 0;
  for (int i = 0; i < 100; ++i) f += 0.1;
  return f;
}

struct PlanCase {
  const char* name;
  double ghz;
  int baseDen;
  unsigned bDivider;  // B_DIVIDER before the change
  // output A and the fractional-N setting
  int codeA, sourceA, n;
  unsigned num, den;
  double fVcoMhz;
  bool vcoRed;
  // output B
  unsigned bDividerAfter;
  int codeB, sourceB;
  double bFreqGhz;
  int band;
};

// Parameterised failures name the case.
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

const PlanCase kPlanCases[] = {
    {"TenGHz", 10, 1000, 0, 0, 1, 50, 0, 1, 10000, false, 0, 0, 1, 10, 0},
    {"Ghz1234", 1.234, 1000, 0, 2, 0, 49, 9, 25, 9872, false, 0, 2, 0, 1.234, 0},
    {"Ghz1234Half", 1.234, 1000, 1, 2, 0, 49, 9, 25, 9872, false, 1, 3, 0, 0.617, 0},
    {"Fifteen", 15, 1000, 0, 0, 2, 37, 1, 2, 7500, false, 0, 0, 2, 15, 1},
    {"FifteenHalf", 15, 1000, 1, 0, 2, 37, 1, 2, 7500, false, 1, 0, 1, 7.5, 1},
    {"FifteenEighth", 15, 1000, 3, 0, 2, 37, 1, 2, 7500, false, 3, 1, 0, 1.875, 1},
    {"ElevenThree", 11.3, 1000, 0, 0, 1, 56, 1, 2, 11300, false, 0, 0, 1, 11.3, 0},
    // F = 11300 exactly: B code by the exception, not the threshold rule (which gives 0).
    {"ElevenThreeQuarter", 11.3, 1000, 2, 0, 1, 56, 1, 2, 11300, false, 2, 1, 0, 2.825, 0},
    {"Lowest", 0.05, 1000, 0, 6, 0, 32, 0, 1, 6400, false, 0, 6, 0, 0.05, 0},
    // 25 MHz would be below output B's floor: the operator's choice drops back to clock.
    {"LowestHalf", 0.05, 1000, 1, 6, 0, 32, 0, 1, 6400, false, 0, 6, 0, 0.05, 0},
    {"VcoBottom", 5.65, 1000, 0, 0, 1, 28, 1, 4, 5650, false, 0, 0, 1, 5.65, 0},
    // Just below 11300 / 8: divider 8 keeps the VCO in range (divider 4 would give 5649.2 MHz).
    {"Sliver", 1.4123, 1000, 0, 2, 0, 56, 123, 250, 11298.4, false, 0, 2, 0, 1.4123, 0},
    {"SliverHalf", 1.4123, 1000, 1, 2, 0, 56, 123, 250, 11298.4, false, 1, 3, 0, 0.70615, 0},
    {"SliverLow", 0.706, 1000, 0, 3, 0, 56, 12, 25, 11296, false, 0, 3, 0, 0.706, 0},
    // Less than a tenth of a grid step below a whole N: the numerator is dropped and N carried.
    {"GuardCarry", 9.99999, 1000, 0, 0, 1, 50, 0, 1, 10000, false, 0, 0, 1, 9.99999, 0},
    {"GuardCarryDivided", 1.2499999, 1000, 1, 2, 0, 50, 0, 1, 10000, false, 1, 3, 0, 0.62499995, 0},
    // In the doubler band an odd MHz needs half a step of the base grid.
    {"DoublerOddMhz", 11.301, 1000, 0, 0, 2, 28, 101, 400, 5650.5, false, 0, 0, 2, 11.301, 1},
    {"SummedTen", SummedTen(), 1000, 0, 0, 1, 50, 0, 1, 10000, false, 0, 0, 1, SummedTen(), 0},
    {"FineResolution", 1.234567, 1000000, 0, 2, 0, 49, 9567, 25000, 9876.536, false, 0, 2, 0,
     1.234567, 0},
    // Output B takes the VCO; its divider control keeps output A's code.
    {"TopHalf", 22.6, 1000, 1, 0, 2, 56, 1, 2, 11300, false, 1, 0, 1, 11.3, 1},
};

class PlanArithmetic : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanArithmetic, MatchesTheDescribedPlan) {
  const PlanCase& c = GetParam();
  const double base = c.band ? c.ghz * 0.5 : c.ghz;
  const PlanA p = PlanFor(base, c.baseDen, c.band);
  EXPECT_EQ(p.code, c.codeA);
  EXPECT_EQ(p.source, c.band ? 1 : c.sourceA);  // the doubler band's base always takes the VCO
  EXPECT_EQ(p.n, c.n);
  EXPECT_EQ(p.reducedNum, c.num);
  EXPECT_EQ(p.reducedDen, c.den);
  EXPECT_NEAR(p.fVcoHz / 1e6, c.fVcoMhz, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanArithmetic, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlanArithmeticDetail, NumeratorBeforeReductionAndGuard) {
  const PlanA p = PlanFor(1.234, 1000, 0);
  EXPECT_DOUBLE_EQ(p.nReal, 49.36);
  EXPECT_EQ(p.num, 360u);
  EXPECT_EQ(p.divider, 8);

  // Without the guard the summed value would give NUM 999 and N 49 or 50 by chance.
  const PlanA s = PlanFor(SummedTen(), 1000, 0);
  EXPECT_LT(s.nReal, 50.0);
  EXPECT_EQ(s.num, 0u);
  EXPECT_EQ(s.n, 50);
}

// The output the chip produces for a plan, compared in whole numbers: true when
// (N + num / den) x 200 MHz x 2^band / divider equals units / perMhz MHz exactly.
bool ProgramsExactly(const PlanA& p, int band, unsigned long long units,
                     unsigned long long perMhz) {
  const unsigned long long rd = p.reducedDen;
  const unsigned long long whole = static_cast<unsigned long long>(p.n) * rd + p.reducedNum;
  return whole * 200 * perMhz * (band ? 2 : 1) ==
         units * rd * static_cast<unsigned long long>(p.divider);
}

// The VCO of a plan lies within 5650..11300 MHz, compared in whole numbers.
bool VcoInRange(const PlanA& p) {
  const unsigned long long rd = p.reducedDen;
  const unsigned long long vco = (static_cast<unsigned long long>(p.n) * rd + p.reducedNum) * 200;
  return vco >= 5650 * rd && vco <= 11300 * rd;
}

struct Grid {
  int baseDen;
  unsigned long long perMhz;  // grid points per MHz
  unsigned long long stride;  // every stride-th point of the range is planned
};

TEST(PlanGrid, EveryGridFrequencyIsProgrammedExactlyWithTheVcoInRange) {
  // Every whole MHz from 0.05 to 22.6 GHz with the base denominator 1000; whole kHz with 10^6
  // (every 7th, which still visits every residue of the grid steps and every divider range).
  for (const Grid g : {Grid{1000, 1, 1}, Grid{1000000, 1000, 1}}) {
    int wrong = 0, outOfRange = 0;
    for (unsigned long long u = 50 * g.perMhz; u <= 22600 * g.perMhz; u += g.stride) {
      const double ghz = static_cast<double>(u) / static_cast<double>(g.perMhz * 1000);
      const int band = ghz > 11.3 ? 1 : 0;
      const PlanA p = PlanFor(band ? ghz * 0.5 : ghz, g.baseDen, band);
      if (!ProgramsExactly(p, band, u, g.perMhz) && ++wrong <= 5) {
        ADD_FAILURE() << ghz << " GHz with base denominator " << g.baseDen << ": N " << p.n << " + "
                      << p.reducedNum << "/" << p.reducedDen << " divider " << p.divider;
      }
      if (!VcoInRange(p) && ++outOfRange <= 5) {
        ADD_FAILURE() << ghz << " GHz: VCO " << p.fVcoHz / 1e6 << " MHz, divider " << p.divider;
      }
    }
    EXPECT_EQ(wrong, 0) << g.baseDen;
    EXPECT_EQ(outOfRange, 0) << g.baseDen;
  }
}

TEST(PlanGrid, TheVcoStaysInRangeAroundEveryDividerThreshold) {
  // Off-grid values too: fine steps across each exact quotient 11300 / divider and across the
  // integer quotients the thresholds once used.
  for (int d = 2; d <= 256; d *= 2) {
    const double edge = 11300.0 / d;
    for (double mhz : {edge, std::floor(edge)}) {
      for (int i = -2000; i <= 2000; ++i) {
        const double ghz = (mhz + i * 0.000137) / 1000;
        if (ghz < 0.05) continue;
        const PlanA p = PlanFor(ghz, 1000, 0);
        EXPECT_GE(p.fVcoHz, 5650e6) << ghz << " GHz, divider " << p.divider;
        EXPECT_LE(p.fVcoHz, 11300e6) << ghz << " GHz, divider " << p.divider;
        if (HasFailure()) return;
      }
    }
  }
}

class PlanOnBoard : public BoardTest, public ::testing::WithParamInterface<PlanCase> {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
  }
  unsigned DebugU(int control) {
    unsigned v = 0;
    GetCtrlVal(panelDebug, control, &v);
    return v;
  }
  double DebugD(int control) {
    double v = 0;
    GetCtrlVal(panelDebug, control, &v);
    return v;
  }
  int Colour(int control) {
    int c = 0;
    GetCtrlAttribute(panelDebug, control, ATTR_TEXT_BGCOLOR, &c);
    return c;
  }
};

TEST_P(PlanOnBoard, ChipAndDebugPanelHoldThePlan) {
  const PlanCase& c = GetParam();
  SetBaseDenominator(c.baseDen);
  SetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, c.bDivider);

  setFrequency(c.ghz);

  const sim::Lmx2820Model& lmx = board().Lmx();
  EXPECT_EQ(lmx.Reg(36) & 0x7FFF, c.n);
  EXPECT_EQ((lmx.Reg(42) << 16) | lmx.Reg(43), static_cast<int>(c.num));
  EXPECT_EQ((lmx.Reg(38) << 16) | lmx.Reg(39), static_cast<int>(c.den));
  EXPECT_EQ(Field(lmx.Reg(32), 8, 6), c.codeA);
  EXPECT_EQ(Field(lmx.Reg(32), 11, 9), c.codeB);
  EXPECT_EQ(Field(lmx.Reg(78), 1, 0), c.sourceA);
  EXPECT_EQ(Field(lmx.Reg(79), 5, 4), c.sourceB);
  EXPECT_EQ(lmx.Reg(0), 0x6470);

  EXPECT_EQ(DebugU(PANELDEBUG_N_DIVIDER), static_cast<unsigned>(c.n));
  EXPECT_EQ(DebugU(PANELDEBUG_N_FRAC_NUMERATOR), c.num);
  EXPECT_EQ(DebugU(PANELDEBUG_N_FRAC_DENOMINATOR), c.den);
  EXPECT_EQ(DebugU(PANELDEBUG_CHANNEL_DIVIDER_A), static_cast<unsigned>(c.codeA));
  EXPECT_EQ(DebugU(PANELDEBUG_CHANNEL_DIVIDER_B), static_cast<unsigned>(c.codeB));
  EXPECT_NEAR(DebugD(PANELDEBUG_F_VCO), c.fVcoMhz, 1e-6);
  EXPECT_NEAR(DebugD(PANELDEBUG_BASE_FREQ), c.band ? c.ghz / 2 : c.ghz, 1e-12);
  EXPECT_EQ(Colour(PANELDEBUG_F_VCO), c.vcoRed ? VAL_RED : VAL_WHITE);
  EXPECT_EQ(Colour(PANELDEBUG_N_DIVIDER), VAL_WHITE);

  std::string band;
  GetCtrlVal(panelDebug, PANELDEBUG_BAND, &band);
  EXPECT_EQ(band, c.band ? "11 ~ 22" : "0.1 ~ 11");
  int doubler = -1;
  GetCtrlVal(panelMore, PANELMORE_DOUBLER_USED, &doubler);
  EXPECT_EQ(doubler, c.band);
  EXPECT_EQ(DoublerBand(), c.band);

  unsigned k = 99;
  double bFreq = 0;
  GetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, &k);
  GetCtrlVal(panelMain, PANELMAIN_B_Freq, &bFreq);
  EXPECT_EQ(k, c.bDividerAfter);
  EXPECT_NEAR(bFreq, c.bFreqGhz, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanOnBoard, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

using PlanTest = PlanOnBoard;

TEST_F(PlanTest, RegisterTrafficOfOneChange) {
  // Writes in the described order: N, R0, numerator, denominator, the field updates, R0.
  struct Order {
    double ghz;
    unsigned bDivider;
    std::vector<int> regs;
  };
  const Order cases[] = {
      {10, 0, {36, 0, 43, 42, 39, 38, 32, 78, 79, 32, 0}},
      {1.234, 1, {36, 0, 43, 42, 39, 38, 32, 78, 79, 79, 32, 0}},
      {15, 1, {78, 79, 36, 0, 43, 42, 39, 38, 32, 79, 32, 0}},
  };
  for (const Order& o : cases) {
    SetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, o.bDivider);
    const size_t before = board().Lmx().WriteOrder().size();
    setFrequency(o.ghz);
    const std::vector<int> all = board().Lmx().WriteOrder();
    EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), o.regs)
        << o.ghz;
  }
}

TEST_F(PlanTest, PatternResetFollowsTheChange) {
  max14662::SetImage(0x12);
  setFrequency(10);
  const std::vector<sim::SpiFrame> sw = board().SpiLog(LINE_SC_SW);
  ASSERT_EQ(sw.size(), 3u);
  EXPECT_EQ(sw[0].mosi, std::vector<uint8_t>{0x12});
  EXPECT_EQ(sw[1].mosi, std::vector<uint8_t>{0x13});
  EXPECT_EQ(sw[2].mosi, std::vector<uint8_t>{0x12});
  EXPECT_NEAR(sw[1].time - sw[0].time, 0.05, 1e-3);
  EXPECT_NEAR(sw[2].time - sw[1].time, 0.05, 1e-3);
}

TEST_F(PlanTest, TracesGoToTheLogOnlyWhileShown) {
  setFrequency(1.234);
  EXPECT_EQ(Log(), "");
  ShowLog();
  setFrequency(1.234);
  const std::string log = Log();
  EXPECT_NE(log.find("f: 1.234000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Simplify: 360.000000 / 1000.000000 = 9 / 25\n"), std::string::npos) << log;
}

TEST_F(PlanTest, OutOfRangeRequestsAreClamped) {
  struct Clamp {
    double asked, applied;
  };
  for (const Clamp& c : {Clamp{0.01, 0.05}, Clamp{-3, 0.05}, Clamp{30, 22.6}}) {
    setFrequency(c.asked);
    double base = 0;
    GetCtrlVal(panelDebug, PANELDEBUG_BASE_FREQ, &base);
    EXPECT_NEAR(base, c.applied > 11.3 ? c.applied / 2 : c.applied, 1e-12) << c.asked;
  }
}

TEST_F(PlanTest, OutputBSearchEndsBelowItsFloor) {
  // A base frequency below 50 MHz reaching output B directly: the search stops at clock.
  ASSERT_EQ(DoublerBand(), 0);
  SetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, 6u);
  Divide_B_freq(10);
  unsigned k = 99;
  double bFreq = 0;
  GetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, &k);
  GetCtrlVal(panelMain, PANELMAIN_B_Freq, &bFreq);
  EXPECT_EQ(k, 0u);
  EXPECT_DOUBLE_EQ(bFreq, 0.01);
  EXPECT_EQ(Field(board().Lmx().Reg(32), 11, 9), 6);
}

TEST_F(PlanTest, SetBaseFreqKeepsTheBandOfTheLastChange) {
  setFrequency(15);
  SetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, 0u);
  setBaseFreq(8);  // the debug panel's base frequency: still in the doubler band
  double bFreq = 0;
  GetCtrlVal(panelMain, PANELMAIN_B_Freq, &bFreq);
  EXPECT_DOUBLE_EQ(bFreq, 16);
  EXPECT_EQ(Field(board().Lmx().Reg(78), 1, 0), 2);  // sources left as setFrequency set them
  EXPECT_EQ(board().Lmx().Reg(36) & 0x7FFF, 40);
}

// The debug panel is the plan's read-back: without it there is no N, numerator or denominator
// to write, and an N of 0 would leave the synthesizer far off its frequency.
TEST_F(PlanTest, WithoutTheDebugPanelThePlanWritesNothing) {
  setFrequency(10);
  const size_t writes = board().Lmx().WriteOrder().size();
  const int n = board().Lmx().Reg(36);
  ASSERT_GE(DiscardPanel(panelDebug), 0);
  std::string errors;
  const int sink =
      AddLogSink(LogGate::kAlways, [&errors](LogLevel level, const char*, const char* text) {
        if (level == LogLevel::kError) errors += text;
      });
  EXPECT_FALSE(setBaseFreq(1.234));
  RemoveLogSink(sink);
  EXPECT_EQ(board().Lmx().WriteOrder().size(), writes);
  EXPECT_EQ(board().Lmx().Reg(36), n);
  EXPECT_NE(errors.find("frequency plan for 1.234000000 GHz not written"), std::string::npos)
      << errors;
}

// The manual path: one parameter from the debug panel, and the frequencies that result.
struct ManualCase {
  const char* name;
  double before;  // frequency applied first
  int control;
  unsigned value;
  int reg1, val1, reg2, val2;  // expected register contents afterwards
  double fVcoMhz, baseGhz;
  int vcoColour, baseColour, nColour;
};

const ManualCase kManualCases[] = {
    {"N45", 10, PANELDEBUG_N_DIVIDER, 45, 36, 45, 0, 0x6470, 9000, 9, VAL_WHITE, VAL_WHITE,
     VAL_WHITE},
    {"N20", 10, PANELDEBUG_N_DIVIDER, 20, 36, 20, 0, 0x6470, 4000, 4, VAL_RED, VAL_WHITE, VAL_RED},
    {"N200", 10, PANELDEBUG_N_DIVIDER, 200, 36, 200, 0, 0x6470, 40000, 40, VAL_RED, VAL_RED,
     VAL_WHITE},
    {"N5ChannelDivided", 0.05, PANELDEBUG_N_DIVIDER, 5, 36, 5, 0, 0x6470, 1000, 1000.0 / 128 / 1000,
     VAL_RED, VAL_RED, VAL_RED},
    {"DividerA", 1.234, PANELDEBUG_CHANNEL_DIVIDER_A, 3, 32, -1, 32, -1, 9872, 0.617, VAL_WHITE,
     VAL_WHITE, VAL_WHITE},
    {"Numerator", 1.234, PANELDEBUG_N_FRAC_NUMERATOR, 0x10002, 43, 2, 42, 1,
     (49 + 65538.0 / 25) * 200, 0, VAL_RED, VAL_RED, VAL_WHITE},
    {"Denominator", 1.234, PANELDEBUG_N_FRAC_DENOMINATOR, 0x12345, 39, 0x2345, 38, 1,
     (49 + 9.0 / 0x12345) * 200, (49 + 9.0 / 0x12345) * 200 / 8 / 1000, VAL_WHITE, VAL_WHITE,
     VAL_WHITE},
};

class ManualParam : public PlanOnBoard {};

TEST_F(ManualParam, EachParameterWritesItsRegistersAndShowsTheResult) {
  for (const ManualCase& c : kManualCases) {
    SCOPED_TRACE(c.name);
    SetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, 1u);
    setFrequency(c.before);
    const int r79 = board().Lmx().Reg(79);
    double bFreq = 0, bFreqAfter = 0;
    GetCtrlVal(panelMain, PANELMAIN_B_Freq, &bFreq);

    ASSERT_EQ(OperatorSetValue(panelDebug, c.control, c.value), 0);

    const sim::Lmx2820Model& lmx = board().Lmx();
    if (c.control == PANELDEBUG_CHANNEL_DIVIDER_A) {
      EXPECT_EQ(Field(lmx.Reg(32), 8, 6), static_cast<int>(c.value));
    } else {
      EXPECT_EQ(lmx.Reg(c.reg1), c.val1);
      EXPECT_EQ(lmx.Reg(c.reg2), c.val2);
    }
    EXPECT_NEAR(DebugD(PANELDEBUG_F_VCO), c.fVcoMhz, 1e-6);
    EXPECT_EQ(Colour(PANELDEBUG_F_VCO), c.vcoColour);
    EXPECT_EQ(Colour(PANELDEBUG_BASE_FREQ), c.baseColour);
    EXPECT_EQ(Colour(PANELDEBUG_N_DIVIDER), c.nColour);
    if (c.baseColour == VAL_WHITE) {
      EXPECT_NEAR(DebugD(PANELDEBUG_BASE_FREQ), c.baseGhz, 1e-9);
    }

    // Output B, the sources and the band are the frequency plan's business only.
    EXPECT_EQ(lmx.Reg(79), r79);
    GetCtrlVal(panelMain, PANELMAIN_B_Freq, &bFreqAfter);
    EXPECT_EQ(bFreqAfter, bFreq);
  }
}

TEST_F(ManualParam, ChannelDividerBWritesItsField) {
  setFrequency(1.234);
  ASSERT_EQ(OperatorSetValue(panelDebug, PANELDEBUG_CHANNEL_DIVIDER_B, 5), 0);
  EXPECT_EQ(Field(board().Lmx().Reg(32), 11, 9), 5);
  EXPECT_EQ(Field(board().Lmx().Reg(32), 8, 6), 2);
}

TEST_F(ManualParam, OtherEventsAndControlsWriteNothing) {
  setFrequency(10);
  const size_t before = board().Lmx().WriteOrder().size();
  CB_PLL_Param(panelDebug, PANELDEBUG_N_DIVIDER, EVENT_RIGHT_CLICK, nullptr, 0, 0);
  PLL_Param(PANELDEBUG_BASE_FREQ);
  EXPECT_EQ(board().Lmx().WriteOrder().size(), before);
}

}  // namespace
