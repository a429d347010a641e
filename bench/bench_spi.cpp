// CPU cost of synthesizer register traffic on the simulated board with the virtual clock:
// one register write, one register read, and the whole initialisation from the register
// image (whose mandated 0.11 s of waiting costs nothing here). Targets: under 5 us per write
// and under 10 us per read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/runtime.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "spi/lmx2820.h"
#include "usb/connection.h"

namespace {

// An opened and set-up simulated board, torn down at the end of the benchmark.
class SpiBenchBoard {
 public:
  SpiBenchBoard() {
    UseVirtualClock(true);
    if (busLock <= 0) CmtNewLock("", 0, &busLock);
    board_ = std::make_unique<sim::SimBoard>('C');
    SetFtDriver(board_.get());
    ok_ = usb_aliveQ() == 1 && init_usb(&openedHandle) == 1;
    if (ok_) {
      ResetPinImage();
      SetHandle(openedHandle);
      init_SPI();
    }
  }
  ~SpiBenchBoard() {
    closeUsb();
    SetFtDriver(nullptr);
    UseVirtualClock(false);
  }
  bool ok() const { return ok_; }
  // Keeps the simulator's logs from growing without bound over a long run.
  void Trim(int64_t iteration) {
    if (iteration % 4096 == 0) Clear();
  }
  void Clear() { board_->ClearLogs(); }

 private:
  bool ok_ = false;
  std::unique_ptr<sim::SimBoard> board_;
};

std::string SpiBenchSourceDir() {
  if (const char* dir = std::getenv("PRBS_SOURCE_DIR")) return dir;
  const std::string file = __FILE__;
  return file.substr(0, file.rfind("/bench/"));
}

void BM_SpiPllWrite(benchmark::State& state) {
  SpiBenchBoard board;
  if (!board.ok()) return state.SkipWithError("simulated board not opened");
  int64_t i = 0;
  for (auto _ : state) {
    pll_write(36, static_cast<int>(i & 0x7FFF));
    board.Trim(++i);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpiPllWrite);

void BM_SpiPllRead(benchmark::State& state) {
  SpiBenchBoard board;
  if (!board.ok()) return state.SkipWithError("simulated board not opened");
  int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pll_read(static_cast<int>(i % kNumPllRegs)));
    board.Trim(++i);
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
    SpiBenchBoard board;
    if (!board.ok()) {
      state.SkipWithError("simulated board not opened");
    } else {
      for (auto _ : state) {
        init_PLL_2820();
        state.PauseTiming();
        board.Clear();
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
