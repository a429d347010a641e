// The phase drift against the user-interface thread's bus traffic: how long a register read
// takes while the drift worker sends bursts without pause, compared with a quiet bus, and how
// many bursts the worker sends meanwhile (the bus lock serves both threads in turn).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/runtime.h"
#include "app/shell.h"
#include "signal/dac.h"
#include "signal/drift.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "spi/lmx2820.h"
#include "ui/panel.h"
#include "ui/panels.h"
#include "ui/uir.h"
#include "usb/connection.h"

namespace {

// The program as the supervisor leaves it after a bring-up, on a simulated board.
class DriftBenchBoard {
 public:
  DriftBenchBoard() {
    UseVirtualClock(true);  // the set-up's fixed waits cost nothing here
    if (busLock <= 0) CmtNewLock("", 0, &busLock);
    DiscardAllPanels();
    RegisterAllCallbacks();
    ok_ = LoadAndPreparePanels() == 0;
    board_ = std::make_unique<sim::SimBoard>('C');
    SetFtDriver(board_.get());
    ok_ = ok_ && usb_aliveQ() == 1 && init_usb(&openedHandle) == 1;
    if (ok_) {
      ResetPinImage();
      SetHandle(openedHandle);
      init_SPI();
      dac_init();
    }
  }
  ~DriftBenchBoard() {
    StopDriftAndWait(5000);
    closeUsb();
    SetFtDriver(nullptr);
    board_.reset();
    DiscardAllPanels();
    UseVirtualClock(false);
  }
  bool ok() const { return ok_; }
  // Keeps the simulator's transfer log from growing without bound during a long run.
  void ClearLogs() { board_->ClearLogs(); }

 private:
  bool ok_ = false;
  std::unique_ptr<sim::SimBoard> board_;
};

void SetDriftSwitch(int on) {
  SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, on);
  CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);
}

long InvoluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nivcsw;
}

// The worst figures leave out reads during which the scheduler took the processor away from
// this thread: those measure the machine's load, not the bus lock.
void BM_DriftPllReadLatency(benchmark::State& state) {
  const bool drifting = state.range(0) != 0;
  DriftBenchBoard board;
  if (!board.ok()) {
    state.SkipWithError("simulated board could not be brought up");
    return;
  }
  if (drifting) SetDriftSwitch(1);

  using Clock = std::chrono::steady_clock;
  double worstUs = 0;
  unsigned worstBursts = 0;
  const unsigned burstsAtStart = driftBursts.load();
  int n = 0, preempted = 0;
  for (auto _ : state) {
    const long switches = InvoluntarySwitches();
    const unsigned b0 = driftBursts.load();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(pll_read(0));
    const auto t1 = Clock::now();
    const unsigned b1 = driftBursts.load();
    if (InvoluntarySwitches() != switches) {
      ++preempted;
    } else {
      worstBursts = std::max(worstBursts, b1 - b0);
      worstUs = std::max(worstUs, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (++n % 4096 == 0) {
      state.PauseTiming();
      board.ClearLogs();
      state.ResumeTiming();
    }
  }
  const unsigned bursts = driftBursts.load() - burstsAtStart;
  if (drifting) SetDriftSwitch(0);

  state.counters["worst_us"] = worstUs;
  state.counters["worst_bursts_per_read"] = worstBursts;
  state.counters["preempted_reads"] = preempted;
  state.counters["bursts_per_read"] =
      benchmark::Counter(bursts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DriftPllReadLatency)->ArgName("drifting")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
