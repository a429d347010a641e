// Pictures of the four panels for a person to look at: the prbs_shots program, which
// scripts/screenshots.sh runs under Xvfb (it is no CTest test: a picture passes only when a
// person has looked at it). PRBS_SHOT_DIR names the folder the PNG files go to.
#include <QPixmap>
#include <QThread>
#include <cmath>
#include <cstdlib>

#include "app/list_actions.h"
#include "clock/list.h"
#include "support/board_fixture.h"
#include "support/bench_hour.h"
#include "panel/status.h"
#include "persist/settings.h"
#include "remote/commands.h"
#include "ui/qt/history_window.h"
#include "ui/qt/list_window.h"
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
  SimulateBenchHour(board());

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

// The List window with a list of six points running its second repetition on the simulated
// board, the fourth point in effect.
class ListShots : public BoardTest {};

TEST_F(ListShots, SaveTheListWindow) {
  const char* dir = std::getenv("PRBS_SHOT_DIR");
  const QString out = dir ? dir : "/tmp";
  AttachQtView();
  FireTimer(panelMain, PANELMAIN_TIMER);
  board().SetUsbTiming(true);  // the settling times a real bridge gives
  std::string why;
  ASSERT_TRUE(
      LoadListText("frequency_ghz,amplitude_v,dwell_s\n"
                   "2.5,2.60,1\n5,2.65,1\n7.5,2.70,2\n10,2.75,2\n12.5,2.80,5\n15,2.85,5\n",
                   &why))
      << why;
  list::SetCount(3);
  list::SetMode(list::Mode::List);
  ASSERT_EQ(list::Start(), list::Refusal::None);
  for (int i = 0; i < 1000 && !(list::CurrentRepetition() == 2 && list::CurrentStep() == 4); ++i) {
    double interval = 0;
    GetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_INTERVAL, &interval);
    AdvanceVirtualClock(interval);
    FireTimer(panelMore, PANELMORE_LIST_TIMER);
  }
  ShowListWindow(ListWindowSide());
  QWidget* w = ListWindow();
  ASSERT_NE(w, nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->grab().save(out + "/list.png"));
  list::Abort();
  DiscardListWindow();
  DetachQtView();
}
