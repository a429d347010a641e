// Frequency entry, the step series, the resolution choice and the staircase sweep, driven as
// an operator would through the panel model, on the simulated board.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/chips.h"
#include "support/board_fixture.h"

namespace {

// Operator actions go in through the panel helpers, and the results are read back from three
// places: the panel controls, the registers of the simulated LMX2820, and the bus logs. The base
// fixture's set-up has to run before the board is opened, and both come before each test body.
// EntryTest covers single entries, StaircaseTest builds on it to run sweeps by firing the timer by
// hand. SetCtrlVal only prepares a control, while the Operator helpers also run its callback, so a
// test can tell preparation from action.
class EntryTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
  }
  // For attributes held as double, such as the increment and the timer interval; AttrI is the
  // counterpart for int attributes. The status of the call is dropped, and v starts at 0.
  double Attr(int panel, int control, int attribute) {
    double v = 0;
    GetCtrlAttribute(panel, control, attribute, &v);
    return v;
  }
  int AttrI(int panel, int control, int attribute) {
    int v = 0;
    GetCtrlAttribute(panel, control, attribute, &v);
    return v;
  }
  // The mask keeps the low 15 bits of R36, the integer part of the PLL's N.
  int N() { return board().Lmx().Reg(36) & 0x7FFF; }
};

TEST_F(EntryTest, FrequencyChangeAppliesShowsAndMarks) {
  // Has to come before the change, because TOOK is filled only while the debug panel is shown.
  ShowLog();
  ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 1.234), 0);
  // 1.234 GHz x 8 = 9872 MHz at the VCO, and 9872 / 200 = 49.36. That gives N 49 and the fraction
  // 0.36 = 9/25, whose numerator is the 9 in R43.
  EXPECT_EQ(N(), 49);
  EXPECT_EQ(board().Lmx().Reg(43), 9);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQ_BIG), 1.234);
  EXPECT_TRUE(SetupChanged());
  EXPECT_EQ(GetActiveCtrl(panelMain), PANELMAIN_FREQUENCY);

  // TOOK: the reprogramming alone, the pattern reset's 0.1 s included.
  float took = 0;
  GetCtrlVal(panelDebug, PANELDEBUG_TOOK, &took);
  EXPECT_GE(took, 0.1f);
  // The upper bound leaves less than 0.1 s for everything besides the pattern reset.
  EXPECT_LT(took, 0.2f);
}

TEST_F(EntryTest, TookOnlyWhileTheDebugPanelIsShown) {
  ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 5), 0);
  // Starts at -1 so that a read which stores nothing cannot pass for the expected 0.
  float took = -1;
  GetCtrlVal(panelDebug, PANELDEBUG_TOOK, &took);
  EXPECT_EQ(took, 0.0f);
}

TEST_F(EntryTest, TypedEntriesAboveOneHundredAreMegahertzAndOutOfRangeIsClamped) {
  struct Case {
    double typed, applied;
  } cases[] = {{1500, 1.5}, {30, 22.6}, {0.01, 0.05}, {22600, 22.6}};
  // 1500 is above 100 and becomes 1.5 GHz; 30 is not, so it stays 30 GHz and is cut to 22.6. The
  // board is not reopened between cases, so each one starts from the frequency the previous one
  // left.
  for (const Case& c : cases) {
    ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, c.typed), 0);
    EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), c.applied) << c.typed << " is written back";
    EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQ_BIG), c.applied) << c.typed;
    double base = 0;
    GetCtrlVal(panelDebug, PANELDEBUG_BASE_FREQ, &base);
    // Above 11.3 GHz the doubler supplies the output, so the base is half: 22.6 gives 11.3.
    EXPECT_DOUBLE_EQ(base, c.applied > 11.3 ? c.applied / 2 : c.applied) << c.typed;
  }
}

TEST_F(EntryTest, OutputBDividerReappliesTheFrequency) {
  // Sets the control without running its callback. The chip is still unprogrammed here, so N 49
  // below can only come from the divider selection.
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 1.234);
  ASSERT_EQ(OperatorSelectIndex(panelMain, PANELMAIN_B_DIVIDER, 1), 0);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_B_Freq), 0.617);
  EXPECT_EQ(N(), 49);
  EXPECT_TRUE(SetupChanged());
}

TEST_F(EntryTest, OnlyValueChangedEventsAct) {
  // The callback is called directly to choose the event. Commit is among the ignored ones here,
  // whereas CB_UpdateMore acts on it.
  for (int event : {EVENT_COMMIT, EVENT_LEFT_CLICK, EVENT_GOT_FOCUS}) {
    CB_FREQ(panelMain, PANELMAIN_FREQUENCY, event, nullptr, 0, 0);
  }
  EXPECT_TRUE(board().TransferLog().empty());
  EXPECT_FALSE(SetupChanged());
}

TEST(StepSeries, OneTwoFiveOverTheControlRange) {
  const double kSteps[13] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                             0.25,  0.5,    1,     2.5,  5,     10};
  // Index c + 9 maps -9..3 onto 0..12, so c = 0 gives 1 and c = -3 gives 0.1. The tolerance scales
  // with the step, to be equally strict at 0.001 and at 10.
  for (short c = -9; c <= 3; ++c) {
    EXPECT_NEAR(StepFromIncrement(c), kSteps[c + 9], kSteps[c + 9] * 1e-12) << c;
  }
  // Far outside the control's range the series still yields a number, never a bad index.
  for (short c : {static_cast<short>(-32768), static_cast<short>(32767)}) {
    // Only NaN is ruled out; an overflow to infinity or an underflow to zero would pass.
    EXPECT_FALSE(std::isnan(StepFromIncrement(c))) << c;
  }
}

TEST_F(EntryTest, StepIncrementSetsStepAndIncrementAndAsksRefocus) {
  struct Case {
    short c;
    double step;
  };
  for (const Case& k : {Case{-3, 0.1}, Case{-8, 0.0025}, Case{3, 10}, Case{-1, 0.5}}) {
    // Cleared on each pass, otherwise the request left by the previous case would satisfy the
    // check.
    SetRefocusRequest(false);
    ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQ_STEP_INCR, k.c), 0);
    EXPECT_NEAR(MainD(PANELMAIN_FREQUENCY_STEP), k.step, k.step * 1e-12) << k.c;
    EXPECT_NEAR(Attr(panelMain, PANELMAIN_FREQUENCY, ATTR_INCR_VALUE), k.step, k.step * 1e-12);
    EXPECT_TRUE(RefocusRequested());
    EXPECT_EQ(GetActiveCtrl(panelMain), PANELMAIN_FREQUENCY);
  }
  EXPECT_TRUE(board().TransferLog().empty());  // no frequency change
}

TEST_F(EntryTest, StepControlSetsTheIncrement) {
  ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY_STEP, 0.25), 0);
  EXPECT_DOUBLE_EQ(Attr(panelMain, PANELMAIN_FREQUENCY, ATTR_INCR_VALUE), 0.25);
  // Zero keeps the control at zero but steps the frequency by 1 MHz.
  ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY_STEP, 0), 0);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY_STEP), 0);
  EXPECT_DOUBLE_EQ(Attr(panelMain, PANELMAIN_FREQUENCY, ATTR_INCR_VALUE), 0.001);
  EXPECT_EQ(GetActiveCtrl(panelMain), PANELMAIN_FREQUENCY);
}

TEST_F(EntryTest, ResolutionChangesDenominatorAndDisplay) {
  struct Display {
    int index;  // EXTRA_PRECISION item
    int baseDen, precision, pointSize, digLeft, digWidth, ghzLeft, tickVisible;
  };
  const Display cases[] = {{1, 1000000, 6, 10, 446, 68, 514, 0}, {0, 1000, 3, 13, 454, 56, 510, 1}};
  // Fine resolution comes first, so the second pass shows that going back undoes every change
  // instead of merely finding the defaults.
  for (const Display& d : cases) {
    ASSERT_EQ(OperatorSelectIndex(panelMore, PANELMORE_EXTRA_PRECISION, d.index), 0);
    EXPECT_EQ(BaseDenominator(), d.baseDen);
    for (int control : {PANELMAIN_FREQUENCY, PANELMAIN_FREQ_BIG, PANELMAIN_B_Freq}) {
      EXPECT_EQ(AttrI(panelMain, control, ATTR_PRECISION), d.precision) << control;
    }
    EXPECT_EQ(AttrI(panelMain, PANELMAIN_FREQUENCY, ATTR_TEXT_POINT_SIZE), d.pointSize);
    EXPECT_EQ(AttrI(panelMain, PANELMAIN_FREQUENCY, ATTR_DIG_DISP_LEFT), d.digLeft);
    EXPECT_EQ(AttrI(panelMain, PANELMAIN_FREQUENCY, ATTR_DIG_DISP_WIDTH), d.digWidth);
    EXPECT_EQ(AttrI(panelMain, PANELMAIN_TXTMSG_GHZ, ATTR_LEFT), d.ghzLeft);
    EXPECT_EQ(AttrI(panelMain, PANELMAIN_TEXTMSG_TICK15, ATTR_VISIBLE), d.tickVisible);
  }
  // The chip is not recomputed by the choice itself.
  EXPECT_TRUE(board().TransferLog().empty());
}

TEST_F(EntryTest, FineResolutionReachesTheChipWithTheNextChange) {
  ASSERT_EQ(OperatorSelectIndex(panelMore, PANELMORE_EXTRA_PRECISION, 1), 0);
  ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 1.234567), 0);
  const sim::Lmx2820Model& lmx = board().Lmx();
  // 1.234567 GHz x 8 / 200 MHz = 49.38268, and 0.38268 = 9567/25000, which a denominator of 1000
  // cannot express. Each value spans two registers, with the upper 16 bits in R42 and R38.
  EXPECT_EQ((lmx.Reg(42) << 16) | lmx.Reg(43), 9567);
  EXPECT_EQ((lmx.Reg(38) << 16) | lmx.Reg(39), 25000);
  ASSERT_EQ(OperatorSelectIndex(panelMore, PANELMORE_EXTRA_PRECISION, 0), 0);
  EXPECT_EQ(BaseDenominator(), 1000);
}

TEST_F(EntryTest, UpdateMoreActsOnCommitOnThePanelMoreOnly) {
  CB_UpdateMore(panelMain, PANELMORE_EXTRA_PRECISION, EVENT_COMMIT, nullptr, 0, 0);
  // Set by item value, not by index: 1000 here ends as a base denominator of 1000000, but only
  // once the commit arrives.
  SetCtrlVal(panelMore, PANELMORE_EXTRA_PRECISION, 1000);
  CB_UpdateMore(panelMore, PANELMORE_EXTRA_PRECISION, EVENT_VAL_CHANGED, nullptr, 0, 0);
  EXPECT_EQ(BaseDenominator(), 1000);
  CB_UpdateMore(panelMore, PANELMORE_EXTRA_PRECISION, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(BaseDenominator(), 1000000);
}

// Runs a sweep by hand: Prepare, then Start, then one Tick per step. Prepare runs no callbacks, so
// whatever appears on the bus or in the setup mark afterwards comes from the sweep.
class StaircaseTest : public EntryTest {
 protected:
  void Prepare(double from, double to, double step) {
    SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, from);
    SetCtrlVal(panelMore, PANELMORE_END_FREQ, to);
    SetCtrlVal(panelMain, PANELMAIN_FREQUENCY_STEP, step);
  }
  // The button toggles, so a second click stops the sweep. A failed ASSERT in here leaves only
  // this helper, not the calling test.
  void Start(double interval = 1) {
    SetCtrlVal(panelMore, PANELMORE_STAIRCASE_INTERVAL, interval);
    ASSERT_EQ(OperatorClick(panelMore, PANELMORE_STAIRCASE_BUTTON), 0);
  }
  // Judged by the timer, not the button: with a zero interval the button is down while nothing
  // runs.
  bool Running() { return AttrI(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED) != 0; }
  int Button() {
    int v = -1;
    GetCtrlVal(panelMore, PANELMORE_STAIRCASE_BUTTON, &v);
    return v;
  }
  // One tick; returns the frequency the chip was given (its base frequency, doubled in band).
  double Tick() {
    FireTimer(panelMore, PANELMORE_STAIRCASE_TIMER);
    double base = 0;
    GetCtrlVal(panelDebug, PANELDEBUG_BASE_FREQ, &base);
    // At 12 GHz the debug panel shows a base of 6, and the band flag tells that it must be
    // doubled.
    return DoublerBand() ? base * 2 : base;
  }
};

TEST_F(StaircaseTest, EndsOnTheEndAfterWholeSteps) {
  Prepare(10, 10.5, 0.1);
  Start(2.5);
  EXPECT_TRUE(Running());
  EXPECT_DOUBLE_EQ(Attr(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL), 2.5);
  for (double expect : {10.1, 10.2, 10.3, 10.4, 10.5}) {
    // Repeated additions of 0.1 gather rounding errors, hence the tolerance; the sweep must still
    // recognise 10.5 as its end.
    EXPECT_NEAR(Tick(), expect, 1e-9);
    EXPECT_NEAR(MainD(PANELMAIN_FREQUENCY), expect, 1e-9);
    EXPECT_NEAR(MainD(PANELMAIN_FREQ_BIG), expect, 1e-9);
    EXPECT_TRUE(Running());
  }
  // Counted after the last step, to prove that the stopping tick sends nothing to the chip.
  const size_t writes = board().SpiLog().size();
  Tick();  // the sixth tick stops
  EXPECT_FALSE(Running());
  EXPECT_EQ(Button(), 0);
  EXPECT_EQ(board().SpiLog().size(), writes);
  EXPECT_FALSE(SetupChanged());  // sweep steps do not pass through the entry
}

TEST_F(StaircaseTest, OscillatesAcrossAnEndBetweenSteps) {
  Prepare(10, 10.25, 0.1);
  Start();
  // 10.25 lies between two steps: from 10.2 the sweep goes up, from 10.3 it goes down. It never
  // lands on the end, so it never stops by itself.
  for (double expect : {10.1, 10.2, 10.3, 10.2, 10.3, 10.2, 10.3}) {
    EXPECT_NEAR(Tick(), expect, 1e-9);
  }
  EXPECT_TRUE(Running());
  ASSERT_EQ(OperatorClick(panelMore, PANELMORE_STAIRCASE_BUTTON), 0);  // the operator stops it
  EXPECT_FALSE(Running());
}

TEST_F(StaircaseTest, DownwardsAcrossTheDoublerThreshold) {
  // The step stays positive; the direction follows from the end lying below the start.
  Prepare(12, 11, 0.1);
  Start();
  std::vector<int> doubler;
  int ticks = 0;
  // The cap turns a sweep that never ends into a failed tick count instead of a hang.
  while (Running() && ticks < 20) {
    Tick();
    int led = -1;
    GetCtrlVal(panelMore, PANELMORE_DOUBLER_USED, &led);
    doubler.push_back(led);
    ++ticks;
  }
  EXPECT_EQ(ticks, 11);  // ten steps down to 11, then the stop
  EXPECT_NEAR(MainD(PANELMAIN_FREQUENCY), 11, 1e-9);
  EXPECT_EQ(doubler.front(), 1);
  EXPECT_EQ(doubler.back(), 0);
  EXPECT_EQ(board().Lmx().Reg(78) & 3, 1);  // 11 GHz comes from the VCO itself
}

TEST_F(StaircaseTest, ZeroIntervalStartsNothing) {
  Prepare(10, 10.5, 0.1);
  Start(0);
  EXPECT_EQ(Button(), 1);
  EXPECT_FALSE(Running());
  FireTimer(panelMore, PANELMORE_STAIRCASE_TIMER);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 10);
  EXPECT_TRUE(board().TransferLog().empty());
}

// An interval cleared while the sweep runs keeps its pace; stopping stops it all the same.
TEST_F(StaircaseTest, StopStopsWhateverTheIntervalShows) {
  Prepare(10, 10.25, 0.1);
  Start(0.5);
  ASSERT_TRUE(Running());
  ASSERT_EQ(OperatorSetValue(panelMore, PANELMORE_STAIRCASE_INTERVAL, 0.0), 0);
  EXPECT_TRUE(Running());
  EXPECT_DOUBLE_EQ(Attr(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL), 0.5);
  ASSERT_EQ(OperatorClick(panelMore, PANELMORE_STAIRCASE_BUTTON), 0);
  EXPECT_EQ(Button(), 0);
  EXPECT_FALSE(Running());
}

TEST_F(StaircaseTest, OvershootAtTheTopClampsAndEnds) {
  // 22.55 + 0.1 = 22.65 is clamped to 22.6, which is also the end, so the next tick stops.
  // Unclamped, the sweep would swing around the end as it does with 10.25.
  Prepare(22.55, 22.6, 0.1);
  Start();
  EXPECT_NEAR(Tick(), 22.6, 1e-12);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 22.6);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQ_BIG), 22.6);
  // The base of 11.3 GHz over 200 MHz is 56.5, so N is 56 and the half goes to the fraction.
  EXPECT_EQ(N(), 56);
  Tick();
  EXPECT_FALSE(Running());
}

TEST_F(StaircaseTest, OvershootAtTheBottomClamps) {
  // 0.08 - 0.1 is negative, so the first tick is clamped to the lower limit of 0.05, again the end
  // itself.
  Prepare(0.08, 0.05, 0.1);
  Start();
  EXPECT_NEAR(Tick(), 0.05, 1e-12);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 0.05);
  Tick();
  EXPECT_FALSE(Running());
}

}  // namespace
