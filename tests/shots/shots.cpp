// Pictures of the four panels for a person to look at: the prbs_shots program, which
// scripts/screenshots.sh runs under Xvfb (it is no CTest test: a picture passes only when a
// person has looked at it). PRBS_SHOT_DIR names the folder the PNG files go to.
#include <QPixmap>
#include <cstdlib>

#include "support/board_fixture.h"
#include "ui/test_view_fixture.h"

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
  for (const auto& s : shots) {
    QWidget* w = ViewWindow(*s.panel);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible()) << s.name;
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->grab().save(out + "/" + s.name + ".png")) << s.name;
  }
  DetachQtView();
}
