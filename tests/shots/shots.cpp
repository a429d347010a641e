// Pictures of the four panels for a person to look at: the prbs_shots program, which
// scripts/screenshots.sh runs under Xvfb (it is no CTest test: a picture passes only when a
// person has looked at it). PRBS_SHOT_DIR names the folder the PNG files go to.
#include <QPixmap>
#include <QThread>
#include <cmath>
#include <cstdlib>

#include "support/board_fixture.h"
#include "panel/status.h"
#include "persist/settings.h"
#include "remote/commands.h"
#include "ui/qt/history_window.h"
#include "ui/test_view_fixture.h"
#include "ui/theme_palettes.h"

class ViewShots : public ViewTest {};

TEST_F(ViewShots, SaveEveryPanel) {
  const char* dir = std::getenv("PRBS_SHOT_DIR");
  const QString out = dir ? dir : "/tmp";
  InsertListItem(panelDebug, PANELDEBUG_PINS_COLLECTION, -1, "SCK", 0);
  SetCtrlVal(panelMain, PANELMAIN_VER, "V 1.3.0");
  SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_MESSAGES, "first line\nsecond line\n");
  // Texts whose characters must line up with the legends above and below them.
  SetCtrlVal(panelDebug, PANELDEBUG_FTDI_PINS, "1000 0000 0000 0011 ");
  SetCtrlVal(panelDebug, PANELDEBUG_READ_DATA_BIN, static_cast<unsigned short>(0x8001));
  SetCtrlAttribute(panelMain, PANELMAIN_TEXTMSG_TICK15, ATTR_VISIBLE, 1);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 11.3);
  const struct {
    int* panel;
    const char* name;
  } shots[] = {
      {&panelMain, "main"}, {&panelDebug, "debug"}, {&panelHelp, "help"}, {&panelMore, "more"}};
  for (const auto& s : shots) {
    DisplayPanel(*s.panel);
    QWidget* w = ViewWindow(*s.panel);
    ASSERT_NE(w, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->grab().save(out + "/" + s.name + ".png")) << s.name;
  }
}

// The same with the program's own callbacks on a simulated board brought up by the supervisor
// (the script runs it where clockregistry.csv is).
class RunningShots : public BoardTest {};

TEST_F(RunningShots, SaveRunningProgram) {
  const char* dir = std::getenv("PRBS_SHOT_DIR");
  const QString out = dir ? dir : "/tmp";
  AttachQtView();
  DisplayPanel(panelMain);
  for (int i = 0; i < 6; ++i) FireTimer(panelMain, PANELMAIN_TIMER);
  OperatorClick(panelMain, PANELMAIN_DEBUG);
  OperatorClick(panelMain, PANELMAIN_HELP_BUTTON_F1);
  CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_2);
  for (int i = 0; i < 4; ++i) FireTimer(panelDebug, PANELDEBUG_TIMER_DEBUG);
  OperatorClick(panelDebug, PANELDEBUG_READ_FTDI_PINS);
  const struct {
    int* panel;
    const char* name;
  } shots[] = {{&panelMain, "run_main"},
               {&panelDebug, "run_debug"},
               {&panelHelp, "run_help"},
               {&panelMore, "run_more"}};
  // The status line with a message and two remote clients.
  SetStatusText("Saved bench1.cfg");
  SetRemoteClientSource([] { return 2; });
  PollViewStatusLine();
  // In the desktop's own theme, then in a dark one.
  const QPalette own = QApplication::palette();
  for (const char* theme : {"", "_dark"}) {
    if (*theme) QApplication::setPalette(DarkPalette());
    for (const auto& s : shots) {
      QWidget* w = ViewWindow(*s.panel);
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(w->isVisible()) << s.name;
      QCoreApplication::processEvents();
      EXPECT_TRUE(w->grab().save(out + "/" + s.name + theme + ".png")) << s.name;
    }
  }
  QApplication::setPalette(own);
  SetRemoteClientSource(nullptr);
  DetachQtView();
}

// The history window after an hour of the program on the simulated board, on the virtual
// clock: the supervisor ticking every half second with the debug panel's poll, a staircase,
// a lost lock, an unplugged board, a configuration load, a drift and an amplitude change. The
// board's temperature sensor is set to warm up as a real one does.
class HistoryShots : public BoardTest {};

TEST_F(HistoryShots, SaveTheHistoryAfterASimulatedHour) {
  const char* dir = std::getenv("PRBS_SHOT_DIR");
  const QString out = dir ? dir : "/tmp";
  AttachQtView();
  DisplayPanel(panelMain);
  debugPanelShown = 1;
  const double start = Timer();
  int ticks = 0;
  auto tick = [this, start, &ticks](int halfSeconds) {
    for (int i = 0; i < halfSeconds; ++i) {
      AdvanceVirtualClock(0.5);
      const double t = Timer() - start;
      // 28 °C warming towards 46 °C with a 15-minute time constant.
      const double celsius = 46 - 18 * std::exp(-t / 900);
      board().Lmx().SetTemperatureCode(static_cast<int>((celsius + 415) / 0.85));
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
    board().Lmx().SetReg(74, 0x4000);
    tick(1);
  }
  tick(600);
  // The board is unplugged for a minute, then brought up again.
  board().Unplug();
  tick(120);
  board().Plug();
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

  ShowHistoryWindow();
  QWidget* w = HistoryWindow();
  ASSERT_NE(w, nullptr);
  SetHistorySpan(3600);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->grab().save(out + "/history.png"));
  SetHistorySpan(900);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->grab().save(out + "/history_15min.png"));
  std::string why;
  EXPECT_TRUE(SaveHistoryPng((out + "/history_export.png").toStdString(), &why)) << why;
  DiscardHistoryWindow();
  DetachQtView();
}
