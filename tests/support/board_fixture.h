// Shared test fixture: the program as start-up leaves it (virtual clock, bus lock, the four
// panels loaded with every callback bound), a simulated board installed as the driver, and
// the program-wide state back at its load values. OpenBoard() then opens and sets up the
// board the way the supervisor's bring-up starts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/debug_panel.h"
#include "app/level.h"
#include "app/shell.h"
#include "app/supervisor.h"
#include "board/bringup.h"
#include "clock/entry.h"
#include "clock/level.h"
#include "clock/plan.h"
#include "core/runtime.h"
#include "history/recorder.h"
#include "panel/log.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "persist/user_eeprom.h"
#include "signal/dac.h"
#include "signal/drift.h"
#include "signal/level.h"
#include "signal/pattern.h"
#include "signal/switch.h"
#include "sim/chips.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "spi/level.h"
#include "spi/lmx2820.h"
#include "spi/max14662.h"
#include "spi/rate_divider.h"
#include "usb/connection.h"

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(true);
    if (busLock <= 0) CmtNewLock("", 0, &busLock);
    DiscardAllPanels();
    RegisterAllCallbacks();
    ASSERT_EQ(LoadAndPreparePanels(), 0);
    SetPopupHandler({});
    board_ = MakeBoard(Variant());
    SetFtDriver(board_.get());
    ResetProgramState();
  }

  void TearDown() override {
    StopDriftAndWait(5000);
    closeUsb();
    SetFtDriver(nullptr);
    board_.reset();
    DiscardAllPanels();
    debugPanelShown = 0;
  }

  // The board variant a test class starts with.
  virtual char Variant() const { return 'C'; }
  // The simulated board a test class runs on (a subclass may add behaviour of its own).
  virtual std::unique_ptr<sim::SimBoard> MakeBoard(char variant) {
    return std::make_unique<sim::SimBoard>(variant);
  }

  // Back to the values the program has when it starts.
  // Each module resets its own state, beside its definitions; a level with several modules
  // resets them in one call.
  static void ResetProgramState() {
    ResetLogState();
    ResetConnectionState();
    ResetSpiLevel();
    ResetSignalLevel();
    ResetClockLevel();
    ResetUserEepromState();
    ResetBringUpState();
    history::ResetRecorder();
    ResetAppLevel();
  }

  // Lists, opens and sets up the board as the bring-up does before the chips are written.
  void OpenBoard() {
    ASSERT_EQ(usb_aliveQ(), 1);
    ASSERT_EQ(init_usb(&openedHandle), 1);
    ResetPinImage();
    SetHandle(openedHandle);
    init_SPI();
    board_->ClearLogs();
  }

  // Shows the debug log (as if the debug panel were open) so that messages are kept.
  void ShowLog() { debugPanelShown = 1; }
  std::string Log() const {
    std::string s;
    GetCtrlVal(panelDebug, PANELDEBUG_DEBUG_MESSAGES, &s);
    return s;
  }

  sim::SimBoard& board() { return *board_; }

  // The bytes written to the analog switch, in order.
  std::vector<uint8_t> SwitchBytes() {
    std::vector<uint8_t> bytes;
    for (const sim::SpiFrame& f : board_->SpiLog(LINE_SC_SW)) {
      if (!f.mosi.empty()) bytes.push_back(f.mosi[0]);
    }
    return bytes;
  }

  // A main-panel control's value read through a variable of the given type.
  template <class T>
  static T Main(int control) {
    T v{};
    GetCtrlVal(panelMain, control, &v);
    return v;
  }
  static int MainI(int control) { return Main<int>(control); }
  static float MainF(int control) { return Main<float>(control); }
  static double MainD(int control) { return Main<double>(control); }

 private:
  std::unique_ptr<sim::SimBoard> board_;
};
