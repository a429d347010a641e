// The phase drift on the simulated board: the worker runs on its own thread, so these tests
// wait for its progress (bursts sent) rather than for time, and stop it before looking at
// what reached the DAC. They run under ThreadSanitizer in CI.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "signal/dac.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"
#include "usb/ft_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressTimeout = std::chrono::seconds(20);

constexpr size_t kBurstBytes = 21;  // seven 3-byte words in one frame
constexpr size_t kSingleBytes = 4;  // one word and a trailing byte

class DriftTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
    dac_init();
    board().ClearLogs();
  }

  static void SetDrift(int target, float step, int steps) {
    SetCtrlVal(panelMore, PANELMORE_DRIFT_TARGET, target);
    SetCtrlVal(panelMore, PANELMORE_DRIFT_VALUE, step);
    SetCtrlVal(panelMore, PANELMORE_DRIFT_STEPS, steps);
  }
  static void Switch(int on) {
    SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, on);
    CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);
  }
  // Waits until the workers have sent `more` bursts from now on.
  static bool WaitBursts(unsigned more) {
    const unsigned target = driftBursts.load() + more;
    const auto deadline = Clock::now() + kProgressTimeout;
    while (driftBursts.load() < target) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Switches the drift off and waits for the worker to restore its channel and return.
  static void SwitchOffAndWait() {
    const int id = driftThreadId.load();
    Switch(0);
    ASSERT_EQ(CmtWaitForThreadPoolFunctionCompletionEx(DEFAULT_THREAD_POOL_HANDLE, id, 0, 20000),
              0);
  }

  // The DAC frames of the run: bursts then the closing single write.
  std::vector<sim::SpiFrame> DacFrames() { return board().SpiLog(LINE_CS_DAC); }
  static std::vector<std::pair<int, int>> Words(const sim::SpiFrame& f) {
    std::vector<std::pair<int, int>> words;
    for (size_t i = 0; i + 2 < f.mosi.size(); i += 3) {
      words.emplace_back(f.mosi[i] & 0x0F, (f.mosi[i + 1] << 4) | (f.mosi[i + 2] >> 4));
    }
    return words;
  }
  // Every sample code sent in bursts, in order, checking the channel on the way.
  std::vector<int> BurstCodes(int channel) {
    std::vector<int> codes;
    for (const auto& f : DacFrames()) {
      if (f.mosi.size() != kBurstBytes) continue;
      for (const auto& [ch, code] : Words(f)) {
        EXPECT_EQ(ch, channel);
        codes.push_back(code);
      }
    }
    return codes;
  }
};

// ---- the samples -------------------------------------------------------------------------------

struct TargetCase {
  const char* name;
  int target;
  int centreCtrl;
  int otherCtrl;
  int channel;
};

class DriftTargetTest : public DriftTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(DriftTargetTest, FirstBurstIsATriangleAroundTheCentre) {
  const TargetCase& c = GetParam();
  SetCtrlVal(panelMain, c.centreCtrl, 2.7f);
  SetCtrlVal(panelMain, c.otherCtrl, 1.0f);
  SetDrift(c.target, 0.01f, 1);
  Switch(1);
  ASSERT_TRUE(WaitBursts(1));
  SwitchOffAndWait();

  const std::vector<sim::SpiFrame> frames = DacFrames();
  ASSERT_GE(frames.size(), 2u);
  const std::vector<int> codes = BurstCodes(c.channel);
  ASSERT_GE(codes.size(), 7u);
  EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 7),
            (std::vector<int>{2709, 2699, 2689, 2699, 2709, 2699, 2689}));

  // Bursts only, then one normal write of the control's own value to the drifted channel.
  for (size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i].mosi.size(), kBurstBytes);
  const sim::SpiFrame& last = frames.back();
  ASSERT_EQ(last.mosi.size(), kSingleBytes);
  EXPECT_EQ(Words(last).front(), std::make_pair(c.channel, 2699));
  EXPECT_EQ(board().Dac().Code(c.channel), 2699);
  EXPECT_EQ(board().Dac().Code(2 - c.channel), 0);  // the other phase channel untouched
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DriftTargetTest,
    ::testing::Values(TargetCase{"PRBS", 0, PANELMAIN_PHASE_SHIFT, PANELMAIN_PHASE_SHIFT_DEL, 0},
                      TargetCase{"PRBSd", 1, PANELMAIN_PHASE_SHIFT_DEL, PANELMAIN_PHASE_SHIFT, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriftTest, SamplesStopAtTheUpperLimit) {
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 3.25f);
  SetDrift(0, 0.01f, 10);
  Switch(1);
  ASSERT_TRUE(WaitBursts(7));  // more than one period of 40 steps
  SwitchOffAndWait();

  const std::vector<int> codes = BurstCodes(0);
  ASSERT_GE(codes.size(), 49u);
  const int top = 3299;  // 3.3 V
  EXPECT_EQ(*std::max_element(codes.begin(), codes.end()), top);
  // Offsets 6..10..6 all lie above 3.3 V: a plateau of at least nine samples at the limit.
  int run = 0, longest = 0;
  for (int code : codes) {
    run = code == top ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GE(longest, 9);
  // The low side of the swing is not clamped: 3.15 V.
  EXPECT_EQ(*std::min_element(codes.begin(), codes.begin() + 40), 3149);
}

TEST_F(DriftTest, MovingTheCentreMovesTheSwing) {
  SetDrift(0, 0.01f, 1);
  Switch(1);
  ASSERT_TRUE(WaitBursts(1));
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 1.0f);
  ASSERT_TRUE(WaitBursts(2));  // one burst may have been built before the move
  SwitchOffAndWait();

  const std::vector<int> codes = BurstCodes(0);
  ASSERT_GE(codes.size(), 7u);
  for (auto it = codes.end() - 7; it != codes.end(); ++it) {
    EXPECT_TRUE(*it == 989 || *it == 999 || *it == 1009) << *it;
  }
  EXPECT_EQ(board().Dac().Code(0), 999);
}

TEST_F(DriftTest, StepsAndStepChangeWhileRunning) {
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 2.0f);
  SetDrift(0, 0.01f, 1);
  Switch(1);
  ASSERT_TRUE(WaitBursts(1));
  OperatorSetValue(panelMore, PANELMORE_DRIFT_VALUE, 0.1);
  OperatorSetValue(panelMore, PANELMORE_DRIFT_STEPS, 2);
  EXPECT_FLOAT_EQ(driftStep.load(), 0.1f);
  EXPECT_EQ(driftSteps.load(), 2);
  ASSERT_TRUE(WaitBursts(3));
  SwitchOffAndWait();

  // The swing now reaches two steps of 0.1 V: 1.8 and 2.2 V.
  const std::vector<int> codes = BurstCodes(0);
  EXPECT_EQ(*std::max_element(codes.begin(), codes.end()), 2199);
  EXPECT_EQ(*std::min_element(codes.begin(), codes.end()), 1799);
}

// The operator moves the drift to the other output while it runs: the output left behind gets
// its control's value back at once, and the new one swings around its own centre only.
TEST_F(DriftTest, ChangingTheTargetPutsTheOutputLeftBehindBack) {
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 2.7f);
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT_DEL, 1.0f);
  SetDrift(0, 0.1f, 3);
  Switch(1);
  ASSERT_TRUE(WaitBursts(2));
  ASSERT_EQ(OperatorSelectIndex(panelMore, PANELMORE_DRIFT_TARGET, 1), 0);
  ASSERT_TRUE(WaitBursts(3));
  EXPECT_EQ(board().Dac().Code(0), 2699) << "PRBS is back at 2.7 V while PRBSd drifts";
  SwitchOffAndWait();

  // Channel 0: bursts, then one single write of its own value, then nothing more.
  const std::vector<sim::SpiFrame> frames = DacFrames();
  size_t lastOnZero = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (Words(frames[i]).front().first == 0) lastOnZero = i;
  }
  ASSERT_EQ(frames[lastOnZero].mosi.size(), kSingleBytes);
  EXPECT_EQ(Words(frames[lastOnZero]).front(), std::make_pair(0, 2699));
  // Channel 2 after it: samples around 1.0 V only (0.7 to 1.3 V), then its own value.
  for (size_t i = lastOnZero + 1; i < frames.size(); ++i) {
    for (const auto& [ch, code] : Words(frames[i])) {
      EXPECT_EQ(ch, 2);
      EXPECT_TRUE(code >= 699 && code <= 1299) << code;
    }
  }
  EXPECT_EQ(board().Dac().Code(0), 2699);
  EXPECT_EQ(board().Dac().Code(2), 999);
}

// ---- one worker at a time, stopping
// --------------------------------------------------------------

TEST_F(DriftTest, SwitchingOnAgainNeverRunsTwoWorkers) {
  SetDrift(0, 0.01f, 1);
  Switch(1);
  const int first = driftThreadId.load();
  ASSERT_GT(first, 0);
  // A repeated "on" notification keeps the running worker.
  CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_VAL_CHANGED);
  EXPECT_EQ(driftThreadId.load(), first);
  ASSERT_TRUE(WaitBursts(1));

  // Off and on at once: the first worker has finished before the second one starts.
  Switch(0);
  Switch(1);
  const int second = driftThreadId.load();
  EXPECT_NE(second, first);
  EXPECT_FALSE(ThreadPoolFunctionRunning(first));
  EXPECT_EQ(driftRunning.load(), 1);
  ASSERT_TRUE(WaitBursts(1));
  SwitchOffAndWait();

  // Each worker closed with its own single write, and no burst came between the first
  // worker's closing write and its return (the second worker only started afterwards).
  int singles = 0;
  for (const auto& f : DacFrames()) singles += f.mosi.size() == kSingleBytes ? 1 : 0;
  EXPECT_EQ(singles, 2);
  EXPECT_EQ(DacFrames().back().mosi.size(), kSingleBytes);
}

TEST_F(DriftTest, StopAndWaitEndsARunningWorker) {
  SetDrift(0, 0.01f, 3);
  Switch(1);
  const int id = driftThreadId.load();
  ASSERT_TRUE(WaitBursts(2));
  EXPECT_TRUE(StopDriftAndWait(20000));
  EXPECT_EQ(driftRunning.load(), 0);
  EXPECT_FALSE(ThreadPoolFunctionRunning(id));
  EXPECT_EQ(DacFrames().back().mosi.size(), kSingleBytes);
  const size_t frames = DacFrames().size();
  EXPECT_TRUE(StopDriftAndWait(20000));  // a second stop finds nothing to do
  EXPECT_EQ(DacFrames().size(), frames);
}

TEST_F(DriftTest, StopWithoutDriftReturnsAtOnce) {
  ASSERT_EQ(driftThreadId.load(), -1);
  EXPECT_TRUE(StopDriftAndWait(1000));
  EXPECT_TRUE(DacFrames().empty());
}

TEST_F(DriftTest, ClosingTheDeviceDuringADriftIsSafe) {
  SetDrift(0, 0.01f, 1);
  Switch(1);
  ASSERT_TRUE(WaitBursts(1));
  // The exits close the device before they stop the worker: its transfers then fail.
  closeUsb();
  EXPECT_TRUE(StopDriftAndWait(20000));
  EXPECT_EQ(driftRunning.load(), 0);
}

// Unplugged during a drift: the worker stops sending (no transfers, no trace lines) and sleeps
// until the supervisor has brought the board up again, then drifts on.
TEST_F(DriftTest, WithoutTheBoardTheDriftWaitsAndGoesOnWhenItIsBack) {
  testsupport::WorkingFolder folder;  // the bring-up reads the register image from it
  ASSERT_TRUE(folder.Enter("prbs_drift_unplugged_"));
  const std::string trace = (folder.path() / "bus.log").string();
  ASSERT_TRUE(OpenFtTrace(trace));
  ShowLog();
  auto traceLines = [&] {
    std::ifstream in(trace);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
  };
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 2.7f);
  SetDrift(0, 0.01f, 1);
  Switch(1);
  ASSERT_TRUE(WaitBursts(1));

  board().Unplug();
  // The worker notices at its next burst. A worker that kept writing would add trace lines
  // by the thousand meanwhile.
  const auto deadline = Clock::now() + kProgressTimeout;
  while (Log().find("Phase drift waits for the board") == std::string::npos) {
    ASSERT_LT(traceLines(), 2000) << "the worker keeps writing to a board that is not there";
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::yield();
  }
  for (int i = 0; i < 4; ++i) FireTimer(panelMain, PANELMAIN_TIMER);  // no board listed
  EXPECT_EQ(MainI(PANELMAIN_USB_ALIVE), 0);
  const auto linesWhileWaiting = traceLines();
  const unsigned bursts = driftBursts.load();
  for (int i = 0; i < 4; ++i) FireTimer(panelMain, PANELMAIN_TIMER);
  EXPECT_EQ(traceLines(), linesWhileWaiting) << "nothing goes to the bus while the board is away";
  EXPECT_EQ(driftBursts.load(), bursts);

  // Plugged in again: the supervisor brings the board up and the drift goes on there.
  board().Plug();
  FireTimer(panelMain, PANELMAIN_TIMER);
  ASSERT_EQ(MainI(PANELMAIN_USB_ALIVE), 1);
  board().ClearLogs();
  ASSERT_TRUE(WaitBursts(2));
  SwitchOffAndWait();
  CloseFtTrace();
  const std::vector<int> codes = BurstCodes(0);
  ASSERT_GE(codes.size(), 7u);
  for (int code : codes) EXPECT_TRUE(code >= 2689 && code <= 2709) << code;
  EXPECT_NE(Log().find("Phase drift goes on"), std::string::npos);
  EXPECT_EQ(board().Dac().Code(0), 2699);
}

// Switched off while it waits for the board: the worker ends at once.
TEST_F(DriftTest, SwitchingOffEndsAWorkerWaitingForTheBoard) {
  ShowLog();
  SetDrift(0, 0.01f, 1);
  closeUsb();
  Switch(1);
  const int id = driftThreadId.load();
  const auto deadline = Clock::now() + kProgressTimeout;
  while (Log().find("Phase drift waits for the board") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::yield();
  }
  EXPECT_TRUE(board().TransferLog().empty()) << "no board, no transfer";
  SwitchOffAndWait();
  EXPECT_FALSE(ThreadPoolFunctionRunning(id));
  EXPECT_EQ(Log().find("Phase drift goes on"), std::string::npos);
}

// ---- the user-interface thread keeps its share of the bus ------------------------------

// The wait is counted in bursts that the worker completed while a register read of this
// thread was under way. A read during which the scheduler took the processor away from this
// thread (an involuntary context switch, common on a busy machine) measures the scheduler,
// not the lock, and is counted apart. On an overloaded machine a woken thread can still sit
// in the run queue for a while, so the bound holds for 99 % of the reads and the longest
// wait is reported.
TEST_F(DriftTest, UserInterfaceTransfersWaitAtMostAFewBursts) {
  SetDrift(0, 0.01f, 5);
  Switch(1);
  ASSERT_TRUE(WaitBursts(5));

  auto involuntarySwitches = [] {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nivcsw;
  };
  constexpr int kMinReads = 1000;
  constexpr unsigned kMinBursts = 500;
  int reads = 0, preempted = 0, waited = 0;
  unsigned worstBursts = 0;
  std::vector<unsigned> perRead;
  double worstUs = 0, totalUs = 0;
  const unsigned burstsBefore = driftBursts.load();
  const auto start = Clock::now();
  const auto deadline = start + kProgressTimeout;
  while ((reads < kMinReads || driftBursts.load() - burstsBefore < kMinBursts) &&
         Clock::now() < deadline) {
    const long switches = involuntarySwitches();
    const unsigned b0 = driftBursts.load();
    const auto t0 = Clock::now();
    pll_read(0);
    const auto t1 = Clock::now();
    const unsigned b1 = driftBursts.load();
    if (involuntarySwitches() != switches) {
      ++preempted;
      continue;
    }
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    worstBursts = std::max(worstBursts, b1 - b0);
    perRead.push_back(b1 - b0);
    waited += b1 != b0 ? 1 : 0;
    worstUs = std::max(worstUs, us);
    totalUs += us;
    ++reads;
  }
  const double elapsedUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  const unsigned bursts = driftBursts.load() - burstsBefore;
  StopDriftAndWait(20000);
  ASSERT_FALSE(perRead.empty());
  std::sort(perRead.begin(), perRead.end());
  const unsigned p99 = perRead[perRead.size() * 99 / 100];

  std::printf(
      "[ drift ] %d register reads during a drift (%d more preempted): mean %.1f us, longest "
      "%.1f us, %d overlapped a burst, 99 %% within %u bursts, at most %u bursts during one "
      "read; %u bursts meanwhile (one per %.1f us)\n",
      reads, preempted, reads ? totalUs / reads : 0.0, worstUs, waited, p99, worstBursts, bursts,
      bursts ? elapsedUs / bursts : 0.0);
  RecordProperty("worst_bursts_during_read", static_cast<int>(worstBursts));
  // Both threads had their turns, and a read waits for no more than the burst under way and
  // the one whose turn came first.
  EXPECT_GE(bursts, kMinBursts);
  EXPECT_GE(reads, kMinReads);
  EXPECT_LE(p99, 2u);
}

}  // namespace
