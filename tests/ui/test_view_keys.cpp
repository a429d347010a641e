// The panels from the keyboard alone: the menu bar's mnemonics and F10, the menu items'
// shortcut keys, Escape on the secondary panels, and the focus frame of slides and buttons.
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "test_view_fixture.h"

namespace {

// Sends key events to the shown panels and checks what comes of them: the events the fixture
// recorded, the open popup, or the pixels a widget paints. Each test starts with Show, so that the
// window is active before focus is set or keys are sent. Clear empties the event log where the
// next key's events are compared exactly, and the menu tests close popups between cases so that an
// open menu doesn't take the next key.
class KeyboardTest : public ViewTest {
 protected:
  // Activation comes after the panel is displayed, and the event loop then runs once so that both
  // have taken effect before the caller sends keys.
  QWidget* Show(int panel) {
    DisplayPanel(panel);
    QWidget* w = ViewWindow(panel);
    QApplication::setActiveWindow(w);
    QCoreApplication::processEvents();
    return w;
  }
  // Looks the menu up by object name below the main panel's menu bar; the result is null if either
  // is missing.
  QMenu* Menu(const char* name) {
    auto* bar = ViewWindow(panelMain)->findChild<QMenuBar*>();
    return bar ? bar->findChild<QMenu*>(name) : nullptr;
  }
  // Closing a popup can leave another one active, so this repeats until none is left.
  void ClosePopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QCoreApplication::processEvents();
  }
};

TEST_F(KeyboardTest, AltLetterAndF10OpenTheMenus) {
  QWidget* w = Show(panelMain);
  ViewWidget(panelMain, PANELMAIN_FREQUENCY_STEP)->setFocus();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* menu;
  } cases[] = {{Qt::Key_F, Qt::AltModifier, "MENU1"},
               {Qt::Key_E, Qt::AltModifier, "EEPROM"},
               {Qt::Key_V, Qt::AltModifier, "VIEW"},
               {Qt::Key_F10, Qt::NoModifier, "MENU1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    QTest::keyClick(w, c.key, c.mods);
    QCoreApplication::processEvents();
    QMenu* menu = Menu(c.menu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), menu);
    EXPECT_TRUE(menu->isVisible());
    ClosePopups();
  }
  // The loop never clears the log, so this one check covers all four openings.
  EXPECT_TRUE(Events().empty()) << "opening a menu chooses nothing";
}

TEST_F(KeyboardTest, ShortcutsAndMnemonicsChooseTheirItems) {
  QWidget* w = Show(panelMain);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int item;
  } cases[] = {{Qt::Key_O, Qt::ControlModifier, MENUBAR_MENU1_OPEN},
               {Qt::Key_S, Qt::ControlModifier, MENUBAR_MENU1_SAVE},
               {Qt::Key_Q, Qt::ControlModifier, MENUBAR_MENU1_Exit},
               // More and Help are titles without items: Alt+letter chooses them at once.
               {Qt::Key_M, Qt::AltModifier, MENUBAR_MENU1_2},
               {Qt::Key_H, Qt::AltModifier, MENUBAR_MENU_HELP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Clear();
    // Wherever the focus is on the panel.
    ViewWidget(panelMain, PANELMAIN_DIVIDER_4726)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), c.key, c.mods);
    QCoreApplication::processEvents();
    // The whole log is compared, so a second firing or a stray event from the focused control
    // fails too. A menu item's event has -1 where a control's has its event code.
    EXPECT_EQ(Events(), (std::vector<ViewEvent>{{panelMain, c.item, -1, 0}}));
    ClosePopups();
  }
  // In an open menu the underlined letter alone chooses: Alt+F, then x for Exit.
  Clear();
  QTest::keyClick(w, Qt::Key_F, Qt::AltModifier);
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activePopupWidget(), Menu("MENU1"));
  QTest::keyClick(Menu("MENU1"), Qt::Key_X);
  QCoreApplication::processEvents();
  EXPECT_EQ(Events(), (std::vector<ViewEvent>{{panelMain, MENUBAR_MENU1_Exit, -1, 0}}));
}

TEST_F(KeyboardTest, EscapeClosesASecondaryPanelAsItsCloseBoxDoes) {
  const struct {
    // Holds the handle's address, so the handle is read when the case runs.
    int* panel;
    int closeCtrl;
    int focusCtrl;
  } cases[] = {{&panelHelp, PANELHELP_QUITPANELHELP, 0},
               {&panelMore, PANELMORE_QUITPANELMORE, PANELMORE_END_FREQ},
               {&panelDebug, PANELDEBUG_QUITPANELDEBUG, PANELDEBUG_REG_SELECT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closeCtrl);
    QWidget* w = Show(*c.panel);
    if (c.focusCtrl) ViewWidget(*c.panel, c.focusCtrl)->setFocus();
    // Keys go to the focused widget, as from a real keyboard, or to the window when nothing has
    // the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    Clear();
    QTest::keyClick(target, Qt::Key_Escape);
    // Only the closing control's events count here, and there must be exactly one commit.
    EXPECT_EQ(EventsOf(*c.panel, c.closeCtrl), std::vector<int>{EVENT_COMMIT});
    Clear();
    w->close();  // the close box
    EXPECT_EQ(EventsOf(*c.panel, c.closeCtrl), std::vector<int>{EVENT_COMMIT});
  }
  // In the debug panel's message log Escape is a key its callback reads; the panel stays.
  Show(panelDebug);
  QWidget* log = ViewWidget(panelDebug, PANELDEBUG_DEBUG_MESSAGES);
  log->setFocus();
  Clear();
  QTest::keyClick(log, Qt::Key_Escape);
  // Comparing the whole log also proves that no commit of the closing control came along.
  EXPECT_EQ(Events(), (std::vector<ViewEvent>{
                          {panelDebug, PANELDEBUG_DEBUG_MESSAGES, EVENT_KEYPRESS, VAL_ESC_VKEY}}));
  // On the main panel Escape neither exits nor does anything else.
  QWidget* main = Show(panelMain);
  Clear();
  QTest::keyClick(main, Qt::Key_Escape);
  EXPECT_TRUE(Events().empty());
}

TEST_F(KeyboardTest, SlidesAndButtonsShowWhereTheFocusIs) {
  QPalette pal = QApplication::palette();
  // The palette is application-wide, so a copy is kept to put back at the end.
  const QPalette saved = pal;
  pal.setColor(QPalette::Highlight, QColor(255, 0, 255));
  QApplication::setPalette(pal);
  Show(panelMain);
  const int cases[] = {PANELMAIN_FREQUENCY,  PANELMAIN_PHASE_SHIFT, PANELMAIN_COMMANDBUTTON,
                       PANELMAIN_ALL_ENABLE, PANELMAIN_eye_out,     PANELMAIN_HELP_BUTTON_F1};
  // Samples one pixel just inside the left edge at half height: (1, 15) for a widget 30 pixels
  // high.
  auto edge = [](QWidget* w) {
    const QImage img = w->grab().toImage();
    return QColor(img.pixel(1, img.height() / 2));
  };
  for (int ctrl : cases) {
    SCOPED_TRACE(ctrl);
    QWidget* w = ViewWidget(panelMain, ctrl);
    ASSERT_NE(w, nullptr);
    // Focus first goes to a control outside the list, so the one under test starts without it.
    ViewWidget(panelMain, PANELMAIN_FREQUENCY_STEP)->setFocus();
    QCoreApplication::processEvents();
    EXPECT_NE(edge(w), QColor(255, 0, 255)) << "no frame without the focus";
    w->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // Without the focus, the colour check below would say nothing about the frame.
    ASSERT_TRUE(w->hasFocus());
    EXPECT_EQ(edge(w), QColor(255, 0, 255)) << "the frame in the highlight colour";
  }
  QApplication::setPalette(saved);
}

}  // namespace
