// Cost of a frequency change. The plan's arithmetic alone over a sweep of frequencies (target
// under 1 us per frequency), and one whole setFrequency on the simulated bridge with the
// virtual clock, so the pattern reset's mandated 0.1 s of waiting costs nothing (target under
// 100 us of CPU, with no bus traffic beyond seven register writes, four or five
// read-modify-writes and three switch writes). The traffic is reported as counters.
#include <benchmark/benchmark.h>

#include "bench_board.h"

#include <memory>
#include <vector>

#include "app/shell.h"
#include "clock/plan.h"
#include "core/runtime.h"
#include "panel/panel.h"
#include "signal/switch.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "usb/connection.h"

namespace {

std::vector<double> PlanBenchSweep() {
  std::vector<double> f;
  for (double ghz = 0.05; ghz <= 22.6; ghz += 0.0137) f.push_back(ghz);
  return f;
}

void BM_PlanArithmetic(benchmark::State& state) {
  const std::vector<double> sweep = PlanBenchSweep();
  const int den = static_cast<int>(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    const double ghz = sweep[i];
    const int band = ghz > 11.3 ? 1 : 0;
    benchmark::DoNotOptimize(PlanFor(band ? ghz * 0.5 : ghz, den, band));
    if (++i == sweep.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlanArithmetic)->Arg(1000)->Arg(1000000);

void BM_PlanSetFrequency(benchmark::State& state) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("panels or simulated board not ready");
  const double kFreqs[4] = {10, 1.234, 15, 0.05};
  int64_t i = 0;
  for (auto _ : state) {
    setFrequency(kFreqs[i & 3]);
    if (++i % 1024 == 0) b.board().ClearLogs();
  }
  state.SetItemsProcessed(state.iterations());

  // The traffic of one change, counted on a fresh log (outside the timed loop).
  b.board().ClearLogs();
  ResetDelayedSeconds();
  setFrequency(1.234);
  int lmxWrites = 0, lmxReads = 0, switchWrites = 0;
  for (const sim::SpiFrame& f : b.board().SpiLog()) {
    if (f.csLine == LINE_CS_2820) {
      if (!f.mosi.empty() && (f.mosi[0] & 0x80)) {
        ++lmxReads;
      } else {
        ++lmxWrites;
      }
    } else if (f.csLine == LINE_SC_SW) {
      ++switchWrites;
    }
  }
  state.counters["usb_transfers"] = static_cast<double>(b.board().TransferLog().size());
  state.counters["lmx_writes"] = lmxWrites;  // plain writes plus one per read-modify-write
  state.counters["lmx_reads"] = lmxReads;    // one per read-modify-write
  state.counters["switch_writes"] = switchWrites;
  state.counters["waited_s"] = DelayedSeconds();
}
BENCHMARK(BM_PlanSetFrequency)->Unit(benchmark::kMicrosecond);

}  // namespace
