// An hour at the bench on the simulated board, on the virtual clock: the supervisor ticking every
// half second with the debug panel's poll, a staircase, a lost lock, an unplugged board, a
// configuration load, a drift, a remote change and an amplitude change, the board's temperature
// sensor warming as a real one does. What the pictures of the history window and of the web
// page show (scripts/screenshots.sh, prbs_web_shot); the caller's fixture has the panels loaded
// and the board installed, and sets debugPanelShown for the poll.
#pragma once

#include <gtest/gtest.h>

#include <QThread>
#include <cmath>
#include <string>

#include "core/runtime.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "persist/settings.h"
#include "remote/commands.h"
#include "signal/drift.h"
#include "sim/sim_board.h"

inline void SimulateBenchHour(sim::SimBoard& board) {
  const double start = Timer();
  int ticks = 0;
  auto tick = [&board, start, &ticks](int halfSeconds) {
    for (int i = 0; i < halfSeconds; ++i) {
      AdvanceVirtualClock(0.5);
      const double t = Timer() - start;
      // 28 °C warming towards 46 °C with a 15-minute time constant.
      const double celsius = 46 - 18 * std::exp(-t / 900);
      board.Lmx().SetTemperatureCode(static_cast<int>((celsius + 415) / 0.85));
      FireTimer(panelMain, PANELMAIN_TIMER);
      FireTimer(panelDebug, PANELDEBUG_TIMER_DEBUG);
      int sweeping = 0;
      GetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, &sweeping);
      if (sweeping && ++ticks % 60 == 0) FireTimer(panelMore, PANELMORE_STAIRCASE_TIMER);
    }
  };
  tick(600);  // five minutes settled
  // A staircase 8 -> 12 GHz in 0.5 GHz steps, 30 s each.
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 8.0);
  CallCtrlCallback(panelMain, PANELMAIN_FREQUENCY, EVENT_COMMIT);
  SetCtrlVal(panelMore, PANELMORE_END_FREQ, 12.0);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY_STEP, 0.5);
  SetCtrlVal(panelMore, PANELMORE_STAIRCASE_INTERVAL, 30.0);
  OperatorClick(panelMore, PANELMORE_STAIRCASE_BUTTON);
  tick(600);
  // The synthesizer loses lock for half a minute.
  for (int i = 0; i < 60; ++i) {
    board.Lmx().SetReg(74, 0x4000);
    tick(1);
  }
  tick(600);
  // The board is unplugged for a minute, then brought up again.
  board.Unplug();
  tick(120);
  board.Plug();
  tick(600);
  // A configuration file is loaded (File > Open).
  ASSERT_EQ(SaveSettings("shot.cfg"), 1);
  PopupHandler h;
  h.fileSelect = [](const std::string&, const std::string&, const std::string&, const std::string&,
                    int, std::string* path) {
    *path = "shot.cfg";
    return VAL_EXISTING_FILE_SELECTED;
  };
  SetPopupHandler(std::move(h));
  CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_OPEN);
  tick(300);
  // The drift swings the data output's phase for ten minutes.
  SetCtrlVal(panelMore, PANELMORE_DRIFT_VALUE, 0.01f);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_STEPS, 60);
  SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, 1);
  CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);
  for (int i = 0; i < 1200; ++i) {
    // The worker runs in real time: a few of its bursts between two ticks.
    const unsigned bursts = DriftBursts();
    for (int spin = 0; spin < 100000 && DriftBursts() < bursts + 3; ++spin) {
      QThread::yieldCurrentThread();
    }
    tick(1);
  }
  StopDriftAndWait(5000);
  SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, 0);
  tick(120);
  // A script sets the delayed output's phase over the remote port.
  scpi::Session session;
  scpi::ExecuteLine(session, ":DATA2:PHAS 2.2");
  tick(240);
  // The operator lowers the data amplitude.
  SetCtrlVal(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.6f);
  CallCtrlCallback(panelMain, PANELMAIN_DATA_AMPLITUDE, EVENT_COMMIT);
  while (Timer() - start < 3600) tick(1);
}
