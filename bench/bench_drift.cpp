// The phase drift against the user-interface thread's bus traffic: how long a register read
// takes while the drift worker sends bursts without pause, compared with a quiet bus, and how
// many bursts the worker sends meanwhile (the bus lock serves both threads in turn).
#include <benchmark/benchmark.h>

#include "bench_board.h"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/shell.h"
#include "core/runtime.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "signal/drift.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "spi/lmx2820.h"
#include "spi/max5715.h"
#include "usb/connection.h"

namespace {

long InvoluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nivcsw;
}

// The worst figures leave out reads during which the scheduler took the processor away from
// this thread: those measure the machine's load, not the bus lock.
void BM_DriftPllReadLatency(benchmark::State& state) {
  const bool drifting = state.range(0) != 0;
  BenchBoard board;
  if (!board.ok()) {
    state.SkipWithError("simulated board could not be brought up");
    return;
  }
  dac_init();
  if (drifting) SwitchDrift(1);

  using Clock = std::chrono::steady_clock;
  double worstUs = 0;
  unsigned worstBursts = 0;
  const unsigned burstsAtStart = DriftBursts();
  int n = 0, preempted = 0;
  for (auto _ : state) {
    const long switches = InvoluntarySwitches();
    const unsigned b0 = DriftBursts();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(pll_read(lmx::kR0));
    const auto t1 = Clock::now();
    const unsigned b1 = DriftBursts();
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
  const unsigned bursts = DriftBursts() - burstsAtStart;
  if (drifting) SwitchDrift(0);

  state.counters["worst_us"] = worstUs;
  state.counters["worst_bursts_per_read"] = worstBursts;
  state.counters["preempted_reads"] = preempted;
  state.counters["bursts_per_read"] =
      benchmark::Counter(bursts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DriftPllReadLatency)->ArgName("drifting")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
