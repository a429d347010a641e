// The program as a bring-up leaves it, for benchmarks: the virtual clock (the mandated waits
// cost nothing), the panels loaded, and a simulated board opened and set up.
#pragma once

#include <memory>

#include "app/shell.h"
#include "core/runtime.h"
#include "panel/panel.h"
#include "signal/drift.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "usb/connection.h"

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
    ok_ = ok_ && usb_aliveQ() == 1 && init_usb(&openedHandle) == 1;
    if (ok_) {
      ResetPinImage();
      SetHandle(openedHandle);
      init_SPI();
    }
  }
  ~BenchBoard() {
    StopDriftAndWait(5000);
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

 private:
  bool ok_ = false;
  std::unique_ptr<sim::SimBoard> board_;
};
