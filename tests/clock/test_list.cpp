// The list mode's engine on the simulated board and the virtual clock: what a step puts on the
// bus and in which order, when its dwell starts and how long it lasts, triggers, counts,
// abort, a step that does not lock, the record, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "clock/list.h"
#include "sim/chips.h"
#include "support/board_fixture.h"

namespace {

constexpr int kLockRegister = 74;
constexpr int kTemperatureRegister = 76;

// A board whose synthesizer can be told to report no lock: after every bus write the lock
// register is forced unlocked while `unlocked` is set (the model re-evaluates it on the next
// register write, which the step's own writes would otherwise be).
class UnlockableBoard : public sim::SimBoard {
 public:
  using sim::SimBoard::SimBoard;
  bool unlocked = false;
  FT_STATUS Write(FT_HANDLE h, const void* buffer, DWORD count, DWORD* written) override {
    const FT_STATUS s = SimBoard::Write(h, buffer, count, written);
    if (unlocked) Lmx().SetReg(kLockRegister, 0);
    return s;
  }
};

class ListTest : public BoardTest {
 protected:
  std::unique_ptr<sim::SimBoard> MakeBoard(char variant) override {
    auto b = std::make_unique<UnlockableBoard>(variant);
    unlockable_ = b.get();
    return b;
  }

  void SetUp() override {
    BoardTest::SetUp();
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
    board().ClearLogs();
    list::SetMode(list::Mode::List);
  }

  // The list timer's next tick: its interval later on the virtual clock.
  static void Tick() {
    double interval = 0;
    GetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_INTERVAL, &interval);
    AdvanceVirtualClock(interval);
    FireTimer(panelMore, PANELMORE_LIST_TIMER);
  }
  static bool TimerEnabled() {
    int on = 0;
    GetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_ENABLED, &on);
    return on != 0;
  }
  // Ticks until the list is idle; false when it is not within the bound.
  static bool RunToEnd(int maxTicks = 10000) {
    for (int i = 0; i < maxTicks && list::Busy(); ++i) Tick();
    return !list::Busy();
  }
  // Ticks until the given number of records was made.
  static void RunSteps(std::size_t records) {
    for (int i = 0; i < 10000 && list::Records().size() < records; ++i) Tick();
  }
  // Ticks until the step recorded last has begun its dwell.
  static void ToDwell(std::size_t records) {
    RunSteps(records);
    // A step still waiting for its lock has no settling time yet.
    for (int i = 0; i < 100 && list::Records().back().settleSeconds == 0; ++i) Tick();
  }

  void Load(const std::vector<double>& ghz, const std::vector<double>& dwells,
            const std::vector<double>& volts = {}) {
    ASSERT_EQ(list::SetFrequencies(ghz), list::Refusal::None);
    ASSERT_EQ(list::SetDwells(dwells), list::Refusal::None);
    ASSERT_EQ(list::SetAmplitudes(volts), list::Refusal::None);
  }

  int LockReads() {
    int n = 0;
    for (const sim::SpiFrame& f : board().SpiLog(LINE_CS_2820)) {
      if (!f.mosi.empty() && f.mosi[0] == (0x80 | kLockRegister)) ++n;
    }
    return n;
  }

  UnlockableBoard* unlockable_ = nullptr;
};

// One step: the synthesizer's plan, then the pattern reset on the switch, then the amplitude
// on the DAC, then one read of the lock, nothing in between or after until the dwell ends.
TEST_F(ListTest, AStepIsTheFrequencyChangeThenTheAmplitudeThenTheLockRead) {
  Load({1.234, 15}, {0.5}, {2.5, 2.7});
  ASSERT_EQ(list::Start(), list::Refusal::None);
  EXPECT_TRUE(board().SpiLog().empty()) << "INIT writes nothing: the first step comes on a tick";
  Tick();

  const std::vector<sim::SpiFrame> frames = board().SpiLog();
  ASSERT_FALSE(frames.empty());
  std::string order;  // one letter per frame: S synthesizer write, W switch, D DAC, L lock read
  for (const sim::SpiFrame& f : frames) {
    if (f.csLine == LINE_CS_2820) {
      const int word = f.mosi[0];
      order += word == (0x80 | kLockRegister)          ? 'L'
               : word == (0x80 | kTemperatureRegister) ? 'T'
               : (word & 0x80) != 0                    ? 'r'
                                                       : 'S';
    } else if (f.csLine == LINE_SC_SW) {
      order += 'W';
    } else if (f.csLine == LINE_CS_DAC) {
      order += 'D';
    } else {
      order += '?';
    }
  }
  // Field updates read before they write (r); then the pattern reset's three switch writes,
  // the DAC, the lock read, and (the dwell being long enough) one temperature read.
  EXPECT_TRUE(std::regex_match(order, std::regex("S[Sr]*SWWWD+LT"))) << order;
  const std::size_t firstW = order.find('W');
  ASSERT_NE(firstW, std::string::npos) << order;
  // The pattern reset's two waits lie between the first and the last switch write.
  EXPECT_NEAR(frames[firstW + 2].time - frames[firstW].time, 0.1, 1e-3);

  EXPECT_EQ(board().Lmx().Reg(36) & 0x7FFF, 49);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 1.234);
  EXPECT_NEAR(MainF(PANELMAIN_DATA_AMPLITUDE), 2.5, 1e-6);
  ASSERT_EQ(list::Records().size(), 1u);
  EXPECT_TRUE(list::Records()[0].locked);

  // A tick before the dwell is over puts nothing on the bus.
  board().ClearLogs();
  AdvanceVirtualClock(0.2);
  FireTimer(panelMore, PANELMORE_LIST_TIMER);
  EXPECT_TRUE(board().SpiLog().empty());
  EXPECT_EQ(list::CurrentStep(), 1);
  Tick();  // what is left of the dwell
  EXPECT_EQ(list::CurrentStep(), 2);
  EXPECT_EQ(board().Lmx().Reg(36) & 0x7FFF, 37);  // 15 GHz: 7.5 GHz from the doubler
  EXPECT_NEAR(MainF(PANELMAIN_DATA_AMPLITUDE), 2.7, 1e-6);
}

// The bytes of a step are those of the same changes made by hand: the frequency entered on the
// panel, the amplitude slide moved, the lock and the temperature read. Nothing of the list's
// own reaches the wire, and nothing is left out.
TEST_F(ListTest, AStepPutsTheBytesOfTheSameChangesMadeByHand) {
  struct Case {
    double ghz, volts;
  } const cases[] = {{1.234, 2.5}, {15, 2.75}, {0.05, 3.1}, {11.3, 2.4}};
  auto bytes = [this] {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    for (const sim::SpiFrame& f : board().SpiLog()) out.emplace_back(f.csLine, f.mosi);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ghz);
    OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 10);
    OperatorSetValue(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.9);
    board().ClearLogs();
    OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, c.ghz);
    OperatorSetValue(panelMain, PANELMAIN_DATA_AMPLITUDE, c.volts);
    pll_locked();
    pll_temperature();
    const auto byHand = bytes();
    ASSERT_GT(byHand.size(), 10u);

    OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 10);
    OperatorSetValue(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.9);
    Load({c.ghz}, {1}, {c.volts});
    board().ClearLogs();
    ASSERT_EQ(list::Start(), list::Refusal::None);
    Tick();
    EXPECT_EQ(bytes(), byHand);
    list::Abort();
  }
}

// Each dwell starts when its step has locked and lasts its own length; the next step's first
// write comes when it ends.
TEST_F(ListTest, DwellsStartAtTheLockAndLastTheirLength) {
  const std::vector<double> dwells = {0.5, 1.25, 0, 2};
  Load({1, 2, 3, 4}, dwells);
  list::SetCount(2);
  const double init = Timer();
  ASSERT_EQ(list::Start(), list::Refusal::None);
  ASSERT_TRUE(RunToEnd());

  const std::vector<list::Record>& r = list::Records();
  ASSERT_EQ(r.size(), 8u);
  for (std::size_t k = 0; k < r.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(r[k].locked);
    // A dwell of 0 lasts until the next turn of the event loop.
    EXPECT_NEAR(r[k].dwellSeconds, dwells[k % 4], 1e-5);
    // The pattern reset's 0.1 s and the bus transfers.
    EXPECT_GE(r[k].settleSeconds, 0.1 - 1e-9);
    EXPECT_LT(r[k].settleSeconds, 0.11);
    if (k > 0) {
      const double previousEnd = r[k - 1].dwellStart + r[k - 1].dwellSeconds;
      EXPECT_NEAR(r[k].dwellStart - r[k].settleSeconds, previousEnd, 1e-3);
    }
  }
  // The whole run: eight steps and the dwells, measured from INIT.
  const double total = r.back().dwellStart + r.back().dwellSeconds;
  EXPECT_NEAR(Timer() - init, total, 1e-3);
}

// Counts: every point once per repetition, then the last point stays in effect; endless runs
// on until stopped.
TEST_F(ListTest, CountsRepeatTheListAndTheLastPointStays) {
  struct Case {
    int count;
    std::size_t steps;  // recorded when it ends (or is stopped)
  } const cases[] = {{1, 3}, {3, 9}, {0, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Load({2, 2.5, 3.125}, {0.01});
    list::SetCount(c.count);
    ASSERT_EQ(list::Start(), list::Refusal::None);
    if (c.count == 0) {
      RunSteps(c.steps);
      EXPECT_TRUE(list::Busy()) << "an endless list runs on";
      list::Abort();
    } else {
      ASSERT_TRUE(RunToEnd());
    }
    const std::vector<list::Record>& r = list::Records();
    ASSERT_EQ(r.size(), c.steps);
    for (std::size_t k = 0; k < r.size(); ++k) {
      EXPECT_EQ(r[k].step, static_cast<int>(k % 3) + 1);
      EXPECT_EQ(r[k].repetition, static_cast<int>(k / 3) + 1);
    }
    const double last = r.back().requestedHz / 1e9;
    EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), last);
    EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQ_BIG), last);
    EXPECT_EQ(list::CurrentStep(), r.back().step);
    EXPECT_FALSE(TimerEnabled());
  }
}

// A list on the bus trigger waits for it: nothing moves before, one trigger starts the whole
// run, and a trigger with nothing waiting is refused.
TEST_F(ListTest, TheBusTriggerStartsAWaitingList) {
  Load({1, 2}, {0.1});
  EXPECT_EQ(list::Fire(), list::Refusal::NotWaiting);
  list::SetTrigger(list::Trigger::Bus);
  ASSERT_EQ(list::Start(), list::Refusal::None);
  EXPECT_EQ(list::State(), list::Phase::WaitingForTrigger);
  for (int i = 0; i < 5; ++i) {
    AdvanceVirtualClock(1);
    FireTimer(panelMore, PANELMORE_LIST_TIMER);
  }
  EXPECT_TRUE(board().SpiLog().empty());
  EXPECT_EQ(list::CurrentStep(), 0);

  ASSERT_EQ(list::Fire(), list::Refusal::None);
  EXPECT_EQ(list::State(), list::Phase::Running);
  EXPECT_EQ(list::Fire(), list::Refusal::NotWaiting);
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(list::Records().size(), 2u);
  // Seconds since INIT: the five seconds of waiting come before the first dwell.
  EXPECT_GE(list::Records()[0].dwellStart, 5.1);
}

// ABORt stops at the point in effect: it stays set, its dwell ends there, nothing more is
// written. Leaving list mode stops it the same way, and so do the outputs going off (at the
// next tick: the powered-down synthesizer takes no frequency).
TEST_F(ListTest, AbortStopsAtThePointInEffect) {
  struct Case {
    const char* name;
    std::function<void()> stop;
    bool atOnce;
  } const cases[] = {
      {"ABORt", [] { list::Abort(); }, true},
      {"CW mode", [] { list::SetMode(list::Mode::Fixed); }, true},
      {"outputs off", [] { SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 1);
    list::SetMode(list::Mode::List);
    Load({1, 2, 3}, {1});
    ASSERT_EQ(list::Start(), list::Refusal::None);
    ToDwell(2);
    AdvanceVirtualClock(0.25);
    c.stop();
    if (!c.atOnce) {
      EXPECT_TRUE(list::Busy());
      AdvanceVirtualClock(0.75);
      board().ClearLogs();
      FireTimer(panelMore, PANELMORE_LIST_TIMER);
      EXPECT_TRUE(board().SpiLog().empty()) << "the tick that stops writes nothing";
    }
    EXPECT_EQ(list::State(), list::Phase::Idle);
    EXPECT_FALSE(TimerEnabled());
    ASSERT_EQ(list::Records().size(), 2u);
    EXPECT_NEAR(list::Records()[1].dwellSeconds, c.atOnce ? 0.25 : 1, 1e-9);
    EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 2);
    board().ClearLogs();
    for (int i = 0; i < 3; ++i) {
      AdvanceVirtualClock(1);
      FireTimer(panelMore, PANELMORE_LIST_TIMER);
    }
    EXPECT_TRUE(board().SpiLog().empty());
    EXPECT_EQ(list::CurrentStep(), 2);
  }
}

// A step the synthesizer does not lock within the time-out is recorded unlocked, its dwell
// starts then, and the list goes on.
TEST_F(ListTest, AStepThatDoesNotLockIsRecordedAndTheListGoesOn) {
  Load({1, 2, 3}, {0.5});
  ASSERT_EQ(list::Start(), list::Refusal::None);
  ToDwell(1);
  unlockable_->unlocked = true;
  board().ClearLogs();
  ToDwell(2);
  // Reads until the time-out has passed since the first one.
  EXPECT_EQ(LockReads(),
            1 + static_cast<int>(std::lround(list::kLockTimeout / list::kLockPollSeconds)));
  unlockable_->unlocked = false;
  ASSERT_TRUE(RunToEnd());
  const std::vector<list::Record>& r = list::Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].locked);
  EXPECT_FALSE(r[1].locked);
  EXPECT_TRUE(r[2].locked);
  EXPECT_NEAR(r[1].settleSeconds - r[0].settleSeconds, list::kLockTimeout, 1e-3);
  EXPECT_NEAR(r[1].dwellSeconds, 0.5, 1e-9);
}

// The record: the plan as written (N, fraction, dividers and the frequency they make), the
// amplitude, the temperature where it was read, and its CSV text.
TEST_F(ListTest, TheRecordHoldsWhatEachStepWas) {
  Load({1.234, 15, 10}, {0.5, 0.5, 0}, {2.5});
  ASSERT_EQ(list::Start(), list::Refusal::None);
  ASSERT_TRUE(RunToEnd());
  const std::vector<list::Record>& r = list::Records();
  ASSERT_EQ(r.size(), 3u);
  // 1.234 GHz: N 49 and 9/25 over the divider 8; 15 GHz: the doubler of 7.5 GHz, N 37 1/2.
  EXPECT_EQ(r[0].n, 49u);
  EXPECT_EQ(r[0].numerator, 9u);
  EXPECT_EQ(r[0].denominator, 25u);
  EXPECT_EQ(r[0].divider, 8);
  EXPECT_FALSE(r[0].doubler);
  EXPECT_NEAR(r[0].planHz, 1.234e9, 1e-3);
  EXPECT_EQ(r[1].n, 37u);
  EXPECT_TRUE(r[1].doubler);
  EXPECT_NEAR(r[1].planHz, 15e9, 1e-3);
  for (const list::Record& x : r) EXPECT_NEAR(x.amplitudeV, 2.5, 1e-6);
  // A dwell of 0.5 s reads the temperature at its start; one of 0 s does not wait for it.
  EXPECT_FALSE(std::isnan(r[0].temperature));
  EXPECT_TRUE(std::isnan(r[2].temperature));

  const std::string csv = list::RecordsCsv();
  ASSERT_EQ(csv.rfind(list::CsvHeader(), 0), 0u);
  const std::string first =
      csv.substr(list::CsvHeader().size(),
                 csv.find('\n', list::CsvHeader().size()) - list::CsvHeader().size());
  EXPECT_EQ(first.rfind("1,1,1234000000,1234000000.000,49,9,25,8,0,2.5000,", 0), 0u) << first;
  EXPECT_EQ(first.back(), '1');
  // The line of the last step: no temperature, locked.
  EXPECT_NE(csv.find(",,1\n", csv.size() - 6), std::string::npos) << csv;

  // The history marks each step.
  history::Poll();
  bool marked = false;
  for (const history::Sample& s : history::Recorder().CopyLast(10)) {
    marked = marked || (s.markers & history::kListStep) != 0;
  }
  EXPECT_TRUE(marked);
}

// Refused requests change nothing: neither the table nor the board.
TEST_F(ListTest, RefusalsChangeNothing) {
  Load({1, 2}, {0.5});
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<list::Refusal()> request;
    list::Refusal expected;
  };
  const std::vector<double> tooMany(list::kMaxPoints + 1, 1.0);
  const Case cases[] = {
      {"a frequency out of range", [] {},
       [] {
         return list::SetFrequencies({1, 30});
       },
       list::Refusal::OutOfRange},
      {"below the range", [] {}, [] { return list::SetFrequencies({0.01}); },
       list::Refusal::OutOfRange},
      {"more than 1000 points", [] {}, [&] { return list::SetFrequencies(tooMany); },
       list::Refusal::TooManyPoints},
      {"a dwell out of range", [] {},
       [] {
         return list::SetDwells({1, -1});
       },
       list::Refusal::OutOfRange},
      {"an amplitude out of range", [] {}, [] { return list::SetAmplitudes({5}); },
       list::Refusal::OutOfRange},
      {"dwells neither one nor one per point",
       [] {
         list::SetDwells({1, 2, 3});
       },
       [] { return list::Start(); }, list::Refusal::DwellMismatch},
      {"amplitudes neither one nor one per point",
       [] {
         list::SetAmplitudes({2.5, 2.6, 2.7});
       },
       [] { return list::Start(); }, list::Refusal::AmplitudeMismatch},
      {"not in list mode", [] { list::SetMode(list::Mode::Fixed); }, [] { return list::Start(); },
       list::Refusal::NotListMode},
      {"the outputs off", [] { SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 0); },
       [] { return list::Start(); }, list::Refusal::OutputsOff},
      {"the staircase runs", [] { SetCtrlVal(panelMore, PANELMORE_STAIRCASE_BUTTON, 1); },
       [] { return list::Start(); }, list::Refusal::Busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    board().ClearLogs();
    const std::vector<double> ghz = list::Frequencies(), dwells = list::Dwells(),
                              volts = list::Amplitudes();
    EXPECT_EQ(c.request(), c.expected);
    EXPECT_EQ(list::Frequencies(), ghz);
    EXPECT_EQ(list::Dwells(), dwells);
    EXPECT_EQ(list::Amplitudes(), volts);
    EXPECT_FALSE(list::Busy());
    EXPECT_FALSE(TimerEnabled());
    EXPECT_TRUE(board().SpiLog().empty());
    // Back to a list that would run.
    SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 1);
    SetCtrlVal(panelMore, PANELMORE_STAIRCASE_BUTTON, 0);
    list::SetMode(list::Mode::List);
    Load({1, 2}, {0.5});
  }

  // Without a list, and while one runs (its table stays as it is too).
  list::ResetListState();
  list::SetMode(list::Mode::List);
  EXPECT_EQ(list::Start(), list::Refusal::NoList);
  Load({1, 2}, {0.5});
  ASSERT_EQ(list::Start(), list::Refusal::None);
  EXPECT_EQ(list::Start(), list::Refusal::Busy);
  EXPECT_EQ(list::SetFrequencies({3}), list::Refusal::Busy);
  EXPECT_EQ(list::Frequencies(), (std::vector<double>{1, 2}));
  // And the staircase does not start while it runs.
  SetCtrlVal(panelMore, PANELMORE_STAIRCASE_BUTTON, 1);
  CallCtrlCallback(panelMore, PANELMORE_STAIRCASE_BUTTON, EVENT_COMMIT);
  int staircase = -1;
  GetCtrlVal(panelMore, PANELMORE_STAIRCASE_BUTTON, &staircase);
  EXPECT_EQ(staircase, 0);
}

}  // namespace
