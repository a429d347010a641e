// Shared test fixture of the levels with panels: the program as start-up leaves it (virtual
// clock, bus lock, the four panels loaded with every callback bound, the debug panel's log and
// the pop-ups installed), a simulated board installed as the driver, and the program-wide state
// back at its load values. OpenBoard() (bus_fixture.h) then opens and sets up the board the
// way the supervisor's bring-up starts.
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
#include "core/log.h"
#include "core/runtime.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "persist/level.h"
#include "persist/user_eeprom.h"
#include "remote/counters.h"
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
#include "support/bus_fixture.h"
#include "usb/connection.h"

class BoardTest : public BusFixture {
 protected:
  void SetUp() override {
    BusFixture::SetUp();
    DiscardAllPanels();
    RegisterAllCallbacks();
    ASSERT_EQ(LoadAndPreparePanels(), 0);
    SetPopupHandler({});
    ResetProgramState();
  }

  void TearDown() override {
    StopDriftAndWait(5000);
    BusFixture::TearDown();
    DiscardAllPanels();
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
    ResetPersistLevel();
    ResetBringUpState();
    history::ResetRecorder();
    counters::ResetCounters();
    ResetAppLevel();
  }

  // What the debug panel's log shows (its copy is kept only while it is shown: ShowLog()).
  std::string Log() const {
    std::string s;
    GetCtrlVal(panelDebug, PANELDEBUG_DEBUG_MESSAGES, &s);
    return s;
  }

  // The bytes written to the analog switch, in order.
  std::vector<uint8_t> SwitchBytes() {
    std::vector<uint8_t> bytes;
    for (const sim::SpiFrame& f : board().SpiLog(LINE_SC_SW)) {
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
  // One supervisor tick, its timer's interval after the last one on the virtual clock.
  static void SupervisorTick() {
    double interval = 0;
    GetCtrlAttribute(panelMain, PANELMAIN_TIMER, ATTR_INTERVAL, &interval);
    AdvanceVirtualClock(interval);
    FireTimer(panelMain, PANELMAIN_TIMER);
  }
  static float MainF(int control) { return Main<float>(control); }
  static double MainD(int control) { return Main<double>(control); }
};
