// The drift's processor use per burst against its floor. With the simulated bridge taking the
// time of high-speed USB (what --simulate runs), every burst waits one 125 us microframe, a
// real sleep; a thread that does nothing but sleep 125 us at a time is therefore what a drift
// costing nothing else would use. The drift (traced to a file, as a lab runs it) and that
// anchor are measured in the same run, in turns, and the ratio is printed: drift_us_per_burst
// over anchor_us_per_sleep. Goal: within 1.3.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "bench_board.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "signal/drift.h"
#include "usb/ft_driver.h"

namespace {

constexpr auto kWindow = std::chrono::milliseconds(400);

void BM_DriftCpuPerBurstAgainstSleepLoop(benchmark::State& state) {
  BenchBoard board;
  if (!board.ok()) {
    state.SkipWithError("simulated board could not be brought up");
    return;
  }
  board.RealTimeWithTrace(true, "prbs_bench_drift_cpu_trace.txt");
  SetCtrlVal(panelMore, PANELMORE_DRIFT_VALUE, 0.05f);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_STEPS, 10);

  double driftCpu = 0, bursts = 0, anchorCpu = 0, sleeps = 0;
  for (auto _ : state) {
    // The drift, once it runs.
    SwitchDrift(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    unsigned b0 = DriftBursts();
    double c0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(kWindow);
    driftCpu += ProcessCpuSeconds() - c0;
    bursts += DriftBursts() - b0;
    SwitchDrift(0);

    // The anchor: a thread of 125 us sleeps, and nothing else.
    std::atomic<bool> run{true};
    std::atomic<unsigned long> count{0};
    std::thread anchor([&] {
      while (run.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::microseconds(125));
        count.fetch_add(1, std::memory_order_relaxed);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const unsigned long s0 = count.load();
    c0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(kWindow);
    anchorCpu += ProcessCpuSeconds() - c0;
    sleeps += static_cast<double>(count.load() - s0);
    run = false;
    anchor.join();

    state.PauseTiming();
    board.ClearLogs();
    state.ResumeTiming();
  }
  const double driftUs = bursts > 0 ? driftCpu / bursts * 1e6 : 0;
  const double anchorUs = sleeps > 0 ? anchorCpu / sleeps * 1e6 : 0;
  state.counters["drift_us_per_burst"] = driftUs;
  state.counters["anchor_us_per_sleep"] = anchorUs;
  state.counters["ratio"] = anchorUs > 0 ? driftUs / anchorUs : 0;
  state.counters["bursts_per_s"] = bursts / (state.iterations() * 0.4);
}
BENCHMARK(BM_DriftCpuPerBurstAgainstSleepLoop)
    ->Iterations(7)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
