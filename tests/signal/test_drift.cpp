// The phase drift on the simulated board: the worker runs on its own thread, so these tests
// let it send a given number of bursts and wait for that progress rather than for time, and
// stop it before looking at what reached the DAC. They run under ThreadSanitizer in CI.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "signal/dac.h"
#include "spi/max5715.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"
#include "usb/ft_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressTimeout = std::chrono::seconds(20);

constexpr size_t kBurstBytes = 21;  // seven 3-byte words in one frame
constexpr size_t kSingleBytes = 4;  // one word and a trailing byte

// The drift worker runs flat out on the virtual clock. To keep its work bounded whatever the
// scheduler does (one core, a loaded machine), the board lets a burst through only against a
// credit the test grants; without one the worker waits inside its burst's write, holding the
// bus, until it is granted one, the gate is opened, or the drift is switched off. A test whose
// own thread needs the bus while the worker may be held (a supervisor tick) lets a held burst
// through as soon as another thread waits for the bus: the worker's extra work is then bounded
// by that thread's transfers, and no transfer waits on the gate's time-out.
class GatedBoard : public sim::SimBoard {
 public:
  using sim::SimBoard::SimBoard;

  FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
    if (IsBurst(static_cast<const uint8_t*>(buffer), count)) {
      const auto deadline = Clock::now() + kProgressTimeout;
      parked_ = true;
      while (!open_.load() && DriftRunning() && Clock::now() < deadline) {
        if (yieldToBus_.load() && CmtLockWaiters(busLock) > 0) break;
        int c = credits_.load();
        if (c > 0 && credits_.compare_exchange_weak(c, c - 1)) break;
        std::this_thread::yield();
      }
      parked_ = false;
    }
    return SimBoard::Write(handle, buffer, count, written);
  }

  void Grant(int bursts) { credits_ += bursts; }
  void Open() { open_ = true; }
  void YieldToBusWaiters() { yieldToBus_ = true; }
  // Waits until the worker waits at the gate (its burst unsent, the bus held).
  bool WaitParked() const {
    const auto deadline = Clock::now() + kProgressTimeout;
    while (!parked_.load() || credits_.load() > 0) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  // A burst's frame: the data-out command with 21 bytes (length field 20) after the select.
  static bool IsBurst(const uint8_t* b, DWORD n) {
    return n > 9 && b[6] == 0x11 && b[7] == kBurstBytes - 1 && b[8] == 0x00;
  }
  std::atomic<int> credits_{0};
  std::atomic<bool> open_{false};
  std::atomic<bool> yieldToBus_{false};
  std::atomic<bool> parked_{false};
};

class DriftTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
    dac_init();
    board().ClearLogs();
  }
  std::unique_ptr<sim::SimBoard> MakeBoard(char variant) override {
    return std::make_unique<GatedBoard>(variant);
  }
  GatedBoard& gate() { return static_cast<GatedBoard&>(board()); }

  static void SetDrift(int target, float step, int steps) {
    SetCtrlVal(panelMore, PANELMORE_DRIFT_TARGET, target);
    SetCtrlVal(panelMore, PANELMORE_DRIFT_VALUE, step);
    SetCtrlVal(panelMore, PANELMORE_DRIFT_STEPS, steps);
  }
  static void Switch(int on) {
    SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, on);
    CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);
  }
  // Lets the worker send `more` bursts from now on and waits until it has.
  bool WaitBursts(unsigned more) {
    const unsigned target = DriftBursts() + more;
    gate().Grant(static_cast<int>(more));
    const auto deadline = Clock::now() + kProgressTimeout;
    while (DriftBursts() < target) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Switches the drift off and waits for the worker to restore its channel and return.
  void SwitchOffAndWait() {
    const int id = DriftWorkerId();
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
  EXPECT_FLOAT_EQ(CurrentDriftSettings().step, 0.1f);
  EXPECT_EQ(CurrentDriftSettings().steps, 2);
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
  const int first = DriftWorkerId();
  ASSERT_GT(first, 0);
  // A repeated "on" notification keeps the running worker.
  CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_VAL_CHANGED);
  EXPECT_EQ(DriftWorkerId(), first);
  ASSERT_TRUE(WaitBursts(1));

  // Off and on at once: the first worker has finished before the second one starts.
  Switch(0);
  Switch(1);
  const int second = DriftWorkerId();
  EXPECT_NE(second, first);
  EXPECT_FALSE(ThreadPoolFunctionRunning(first));
  EXPECT_TRUE(DriftRunning());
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
  const int id = DriftWorkerId();
  ASSERT_TRUE(WaitBursts(2));
  EXPECT_TRUE(StopDriftAndWait(20000));
  EXPECT_FALSE(DriftRunning());
  EXPECT_FALSE(ThreadPoolFunctionRunning(id));
  EXPECT_EQ(DacFrames().back().mosi.size(), kSingleBytes);
  const size_t frames = DacFrames().size();
  EXPECT_TRUE(StopDriftAndWait(20000));  // a second stop finds nothing to do
  EXPECT_EQ(DacFrames().size(), frames);
}

TEST_F(DriftTest, StopWithoutDriftReturnsAtOnce) {
  ASSERT_EQ(DriftWorkerId(), -1);
  EXPECT_TRUE(StopDriftAndWait(1000));
  EXPECT_TRUE(DacFrames().empty());
}

TEST_F(DriftTest, ClosingTheDeviceDuringADriftIsSafe) {
  SetDrift(0, 0.01f, 1);
  Switch(1);
  ASSERT_TRUE(WaitBursts(1));
  gate().Open();  // the worker runs free, so that the close meets it at any point
  // The exits close the device before they stop the worker: its transfers then fail.
  closeUsb();
  EXPECT_TRUE(StopDriftAndWait(20000));
  EXPECT_FALSE(DriftRunning());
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
    FlushFtTrace();  // lines are written in blocks: count what has been traced so far
    std::ifstream in(trace);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
  };
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 2.7f);
  SetDrift(0, 0.01f, 1);
  // The tick that brings the board back reads the lock after waking the worker.
  gate().YieldToBusWaiters();
  Switch(1);
  ASSERT_TRUE(WaitBursts(1));

  board().Unplug();
  gate().Grant(2);  // the burst held at the gate goes on, and the next finds no board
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
  const unsigned bursts = DriftBursts();
  for (int i = 0; i < 4; ++i) FireTimer(panelMain, PANELMAIN_TIMER);
  EXPECT_EQ(traceLines(), linesWhileWaiting) << "nothing goes to the bus while the board is away";
  EXPECT_EQ(DriftBursts(), bursts);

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
  const int id = DriftWorkerId();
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

// A register read that asks for the bus while a burst is under way goes next: the worker's
// following burst waits for it. The worker is held inside a burst (holding the bus) until the
// read has queued for the bus, so the order on the wire follows from the lock alone, not from
// the scheduler. How long reads take during a drift is measured in bench/bench_drift.cpp.
TEST_F(DriftTest, AReadWaitingForTheBusGoesBeforeTheNextBurst) {
  SetDrift(0, 0.01f, 5);
  Switch(1);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(gate().WaitParked());
    board().ClearLogs();
    const int reg = 38 + round;
    std::atomic<int> got{-1};
    std::thread reader([&] { got = pll_read(reg); });
    const auto deadline = Clock::now() + kProgressTimeout;
    while (CmtLockWaiters(busLock) < 1 && Clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(CmtLockWaiters(busLock), 1) << "the read queues behind the burst under way";
    gate().Grant(1);  // the burst under way; the next one must wait for the read
    while (got.load() < 0 && Clock::now() < deadline) std::this_thread::yield();
    if (got.load() < 0) gate().Open();  // a lock that let the worker first: do not hang
    reader.join();

    // On the wire: the burst that held the bus, the read's frame and reply, and nothing else
    // until the worker is let go again.
    ASSERT_TRUE(gate().WaitParked());
    const std::vector<sim::Transfer> log = board().TransferLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].bytes[7], kBurstBytes - 1) << "the burst under way";
    EXPECT_TRUE(log[1].write);
    EXPECT_EQ(log[1].bytes.size(), 19u) << "the register read's frame";
    EXPECT_FALSE(log[2].write) << "its reply";
    EXPECT_EQ(got.load(), board().Lmx().Reg(reg));
  }
  SwitchOffAndWait();
}

}  // namespace
