// The program as a bring-up leaves it, for benchmarks: the virtual clock (the mandated waits
// cost nothing), the panels loaded, and a simulated board opened and set up.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "app/shell.h"
#include "core/runtime.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "signal/drift.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "spi/max5715.h"
#include "usb/connection.h"
#include "usb/ft_driver.h"

class BenchBoard {
 public:
  BenchBoard() {
    UseVirtualClock(true);
    if (busLock <= 0) CmtNewLock("", 0, &busLock);
    DiscardAllPanels();
    RegisterAllCallbacks();
    ok_ = LoadAndPreparePanels() == 0;
    board_ = std::make_unique<sim::SimBoard>('C');
    SetFtDriver(board_.get());
    ok_ = ok_ && usb_aliveQ() == 1 && init_usb() == 1;
    if (ok_) {
      ResetPinImage();
      SetHandle(OpenedHandle());
      init_SPI();
    }
  }
  ~BenchBoard() {
    StopDriftAndWait(5000);
    if (!trace_.empty()) {
      CloseFtTrace();
      std::filesystem::remove(trace_);
      std::filesystem::path rotated = trace_;
      std::filesystem::remove(rotated += ".1");
    }
    closeUsb();
    SetFtDriver(nullptr);
    board_.reset();
    DiscardAllPanels();
    UseVirtualClock(false);
  }
  BenchBoard(const BenchBoard&) = delete;
  BenchBoard& operator=(const BenchBoard&) = delete;

  bool ok() const { return ok_; }
  sim::SimBoard& board() { return *board_; }
  // Keeps the simulator's logs from growing over a long run.
  void ClearLogs() { board_->ClearLogs(); }

  // For the drift benchmarks: the real clock, the board's USB timing when asked, and a trace
  // in a scratch file (closed and removed with the board), as the running program has them.
  std::filesystem::path RealTimeWithTrace(bool usbTiming, const std::string& traceName) {
    board_->SetUsbTiming(usbTiming);
    UseVirtualClock(false);
    dac_init();
    trace_ = std::filesystem::temp_directory_path() / traceName;
    std::filesystem::remove(trace_);
    OpenFtTrace(trace_.string());
    return trace_;
  }

 private:
  bool ok_ = false;
  std::unique_ptr<sim::SimBoard> board_;
  std::filesystem::path trace_;
};

// The drift switch on the More panel, operated as the operator does; off waits for the worker
// to restore its channel and end.
inline void SwitchDrift(int on) {
  SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, on);
  CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);
  if (on == 0) StopDriftAndWait(5000);
}

// Bytes traced since the trace file held `before` bytes. A trace that reached its limit
// meanwhile was renamed to FILE.1 and started again (once at most in a benchmark's window).
inline double TraceGrowth(const std::filesystem::path& trace, std::uintmax_t before) {
  const std::uintmax_t now = std::filesystem::file_size(trace);
  if (now >= before) return static_cast<double>(now - before);
  std::filesystem::path rotated = trace;
  rotated += ".1";
  return static_cast<double>(std::filesystem::file_size(rotated) - before + now);
}

// Processor time of the whole process, every thread.
inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
