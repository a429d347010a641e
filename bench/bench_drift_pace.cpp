// The drift worker on the simulated board in real time, as the running program has it: bursts
// a second, processor use and the trace's growth, with the simulated bridge taking the time of
// high-speed USB (usb_timing 1, what --simulate runs) and without (usb_timing 0), and with the
// board unplugged.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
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

void BM_DriftPace(benchmark::State& state) {
  BenchBoard board;
  if (!board.ok()) {
    state.SkipWithError("simulated board could not be brought up");
    return;
  }
  const std::filesystem::path trace =
      board.RealTimeWithTrace(state.range(0) != 0, "prbs_bench_drift_trace.txt");
  SwitchDrift(1);

  double bursts = 0, cpu = 0, bytes = 0, seconds = 0;
  for (auto _ : state) {
    const unsigned b0 = DriftBursts();
    const double c0 = ProcessCpuSeconds();
    const auto s0 = std::filesystem::file_size(trace);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bursts += DriftBursts() - b0;
    cpu += ProcessCpuSeconds() - c0;
    bytes += TraceGrowth(trace, s0);
    seconds += dt;
    state.PauseTiming();
    board.ClearLogs();
    state.ResumeTiming();
  }
  SwitchDrift(0);
  state.counters["bursts_per_s"] = bursts / seconds;
  state.counters["cpu_cores"] = cpu / seconds;
  state.counters["trace_MB_per_s"] = bytes / seconds / 1e6;
}
BENCHMARK(BM_DriftPace)->ArgName("usb_timing")->Arg(0)->Arg(1)->Iterations(4)->UseRealTime();

// A drift left running while the board is unplugged: the worker waits for the board, so the
// process should use next to no processor and add nothing to the trace.
void BM_DriftWithoutBoard(benchmark::State& state) {
  BenchBoard board;
  if (!board.ok()) {
    state.SkipWithError("simulated board could not be brought up");
    return;
  }
  const std::filesystem::path trace =
      board.RealTimeWithTrace(true, "prbs_bench_drift_unplugged.txt");
  SwitchDrift(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  board.board().Unplug();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the worker notices

  double cpu = 0, bytes = 0, seconds = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds();
    const auto s0 = std::filesystem::file_size(trace);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += ProcessCpuSeconds() - c0;
    bytes += TraceGrowth(trace, s0);
  }
  SwitchDrift(0);
  state.counters["cpu_cores"] = cpu / seconds;
  state.counters["trace_bytes_per_s"] = bytes / seconds;
}
BENCHMARK(BM_DriftWithoutBoard)->Iterations(4)->UseRealTime();

}  // namespace
