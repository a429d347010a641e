// CPU cost of synthesizer register traffic on the simulated board with the virtual clock:
// one register write, one register read, and the whole initialisation from the register
// image (whose mandated 0.11 s of waiting costs nothing here). Targets: under 5 us per write
// and under 10 us per read.
#include <benchmark/benchmark.h>

#include "bench_board.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "spi/lmx2820.h"
#include "usb/connection.h"

namespace {

// The source folder, compiled in by CMake.
std::string SpiBenchSourceDir() {
  return PRBS_SOURCE_DIR;
}

void BM_SpiPllWrite(benchmark::State& state) {
  BenchBoard board;
  if (!board.ok()) return state.SkipWithError("simulated board not opened");
  int64_t i = 0;
  for (auto _ : state) {
    pll_write(lmx::kNDivider, static_cast<int>(i & lmx::kNMask));
    if (++i % 4096 == 0) board.ClearLogs();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpiPllWrite);

void BM_SpiPllRead(benchmark::State& state) {
  BenchBoard board;
  if (!board.ok()) return state.SkipWithError("simulated board not opened");
  int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pll_read(static_cast<int>(i % kNumPllRegs)));
    if (++i % 4096 == 0) board.ClearLogs();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpiPllRead);

void BM_SpiInitPll2820(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec) / ("prbs_bench_spi_" + std::to_string(getpid()));
  fs::create_directories(dir, ec);
  fs::copy_file(SpiBenchSourceDir() + "/data/clockregistry.csv", dir / "clockregistry.csv",
                fs::copy_options::overwrite_existing, ec);
  if (ec) return state.SkipWithError("clockregistry.csv not found");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  {
    BenchBoard board;
    if (!board.ok()) {
      state.SkipWithError("simulated board not opened");
    } else {
      for (auto _ : state) {
        init_PLL_2820();
        state.PauseTiming();
        board.ClearLogs();
        state.ResumeTiming();
      }
      state.SetItemsProcessed(state.iterations() * (kNumPllRegs + 1));
    }
  }
  fs::current_path(old);
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SpiInitPll2820)->Unit(benchmark::kMicrosecond);

}  // namespace
