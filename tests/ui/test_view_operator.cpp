// What an operator does with the real widgets arrives at the model as exactly its events.
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>

#include "test_view_fixture.h"

namespace {

// Makes the panel's window the active one, because Qt matches shortcuts such as F1 and F9 only in
// an active window. Pending events are then run so that layout is settled before a test works out
// pixel positions from widget geometry.
void Show(int panel) {
  DisplayPanel(panel);
  QApplication::setActiveWindow(ViewWindow(panel));
  QCoreApplication::processEvents();
}

// Delivers one event straight to w, with no hit testing, so `at` is in w's own coordinates.
// `button` is the one that changed and `held` the set down afterwards: a left press passes left
// for both, a move passes none and left, a release left and none. sendEvent returns after the
// handlers have run, so the recorded events can be checked on the next line.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// delta is an angle in eighths of a degree, so 120 is one notch of an ordinary wheel. The pixel
// delta stays null, which leaves the angle as the only measure of the movement.
void Wheel(QWidget* w, int delta) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

// QSlider's own initStyleOption is protected, so the option is filled by hand from public getters.
// The style places the handle from the range and sliderPosition; leaving one out would give a
// point beside the real handle.
QPoint HandleCentre(QSlider* s) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = s->sliderPosition();
  opt.sliderValue = s->value();
  opt.singleStep = s->singleStep();
  opt.pageStep = s->pageStep();
  opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

// Asks the style for the arrow's place in the same way as HandleCentre. The button symbols and the
// frame both affect the rectangle, so they are copied from the spin box.
QPoint UpArrowCentre(QAbstractSpinBox* s) {
  QStyleOptionSpinBox opt;
  opt.initFrom(s);
  opt.buttonSymbols = s->buttonSymbols();
  opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp |
                    QStyle::SC_SpinBoxDown;
  opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  opt.frame = s->hasFrame();
  return s->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, s).center();
}

// Reads the value from the model, not from the widget. A failed read marks the test as failed but
// does not stop it, and the result is then 0.
double Value(int panel, int control) {
  double v = 0;
  EXPECT_EQ(GetCtrlVal(panel, control, &v), 0);
  return v;
}

}  // namespace

class ViewOperatorTest : public ViewTest {
 protected:
  // Value-changed and commit events of a control, in order (key presses left out).
  static std::vector<int> ValueEvents(int panel, int control) {
    std::vector<int> v = EventsOf(panel, control);
    // Typing also records key presses, which would break the exact comparisons. remove_if moves
    // the kept events forward in their order and erase cuts the tail. Clicks and wheel events are
    // dropped too, so tests about those must use EventsOf or Events.
    v.erase(std::remove_if(v.begin(), v.end(),
                           [](int e) { return e != EVENT_VAL_CHANGED && e != EVENT_COMMIT; }),
            v.end());
    return v;
  }
};

TEST_F(ViewOperatorTest, DraggingASlideSendsEveryValueThenOneCommitOnRelease) {
  Show(panelMain);
  for (int ctrl : {PANELMAIN_PHASE_SHIFT, PANELMAIN_FREQUENCY, PANELMAIN_OUT_A_POWER}) {
    SCOPED_TRACE(ctrl);
    // Without this the events of the previous slide would remain in the record.
    Clear();
    auto* s = qobject_cast<QSlider*>(ViewWidget(panelMain, ctrl));
    ASSERT_NE(s, nullptr);
    const double before = Value(panelMain, ctrl);
    const QPoint start = HandleCentre(s);
    // A slide past half its maximum is dragged left and any other right, so the handle has room
    // for 50 pixels. With a maximum of 100, position 80 gives -1 and position 30 gives 1.
    const int dir = s->sliderPosition() > s->maximum() / 2 ? -1 : 1;
    // The press has to land on the handle: on the groove it could move the slide by itself and add
    // a value change.
    Mouse(s, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    Mouse(s, QEvent::MouseMove, start + QPoint(dir * 25, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(ValueEvents(panelMain, ctrl), std::vector<int>{EVENT_VAL_CHANGED})
        << "no commit while the slide is still held";
    Mouse(s, QEvent::MouseMove, start + QPoint(dir * 50, 0), Qt::NoButton, Qt::LeftButton);
    // Released where the last move ended, so the release has no new value to report and adds the
    // commit alone.
    Mouse(s, QEvent::MouseButtonRelease, start + QPoint(dir * 50, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(ValueEvents(panelMain, ctrl),
              (std::vector<int>{EVENT_VAL_CHANGED, EVENT_VAL_CHANGED, EVENT_COMMIT}));
    const double after = Value(panelMain, ctrl);
    // Multiplying by dir makes one check serve both directions: dragged left from 8 to 5, -1 * (5
    // - 8) is 3, which is above 0.
    EXPECT_GT(dir * (after - before), 0) << "the value follows the drag";
    // The digital display shows the value the model took.
    auto* display = qobject_cast<QDoubleSpinBox*>(ViewDigitalDisplay(panelMain, ctrl));
    ASSERT_NE(display, nullptr);
    EXPECT_NEAR(display->value(), after, 1e-6);
  }
}

TEST_F(ViewOperatorTest, TypedEntryIsOneValueChangeAndACommit) {
  Show(panelMain);
  struct Case {
    int ctrl;
    bool slide;
    const char* typed;
    double expected;
  } cases[] = {
      {PANELMAIN_FREQUENCY_STEP, false, "0.25", 0.25},
      {PANELMAIN_DIVIDER_4726, false, "100", 100},
      {PANELMAIN_FREQUENCY, true, "1500", 1500},  // reaches the callback as typed (MHz)
      {PANELMAIN_FREQUENCY, true, "12.5", 12.5},  // typed into the slide's digital display
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Clear();
    QWidget* w = c.slide ? ViewDigitalDisplay(panelMain, c.ctrl) : ViewWidget(panelMain, c.ctrl);
    ASSERT_NE(w, nullptr);
    // Ctrl+A selects the old text so that the first typed character replaces it; otherwise the
    // digits would be inserted into the old number.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, c.typed);
    // Typing "1500" passes through 1, 15 and 150, and none of these may reach the model as a
    // value.
    EXPECT_TRUE(ValueEvents(panelMain, c.ctrl).empty()) << "nothing before the entry ends";
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(ValueEvents(panelMain, c.ctrl), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_DOUBLE_EQ(Value(panelMain, c.ctrl), c.expected);
  }
  // The slide moved to the typed frequency.
  auto* s = qobject_cast<QSlider*>(ViewWidget(panelMain, PANELMAIN_FREQUENCY));
  // Positions count steps of 0.1 from 0.05, so 12.5 gives 124.5. The slider holds whole numbers,
  // and the tolerance of 1 accepts 124 or 125. The check depends on 12.5 being the last case in
  // the table.
  EXPECT_NEAR(s->value(), (12.5 - 0.05) / 0.1, 1);
}

TEST_F(ViewOperatorTest, ArrowsStepByTheIncrementAndCommitWhenLetGo) {
  Show(panelMain);
  auto* spin = qobject_cast<QAbstractSpinBox*>(ViewWidget(panelMain, PANELMAIN_DIVIDER_4726));
  ASSERT_NE(spin, nullptr);
  const QPoint up = UpArrowCentre(spin);
  Mouse(spin, QEvent::MouseButtonPress, up, Qt::LeftButton, Qt::LeftButton);
  // The step comes with the press and the commit only with the release. Auto-repeat runs on a
  // timer, and no event loop turns between the two, so there is exactly one step.
  EXPECT_EQ(ValueEvents(panelMain, PANELMAIN_DIVIDER_4726), std::vector<int>{EVENT_VAL_CHANGED});
  Mouse(spin, QEvent::MouseButtonRelease, up, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(ValueEvents(panelMain, PANELMAIN_DIVIDER_4726),
            (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
  // This is the starting value plus one increment, so a new default or increment for the control
  // changes the number here and in the wheel test below.
  EXPECT_EQ(Value(panelMain, PANELMAIN_DIVIDER_4726), 17);

  // The arrow keys of a focused slide step its value by the increment the program set.
  Clear();
  // An increment set at run time must be the one used: from 10, one key press gives 10.25.
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_INCR_VALUE, 0.25);
  QTest::keyClick(ViewWidget(panelMain, PANELMAIN_FREQUENCY), Qt::Key_Up);
  EXPECT_EQ(ValueEvents(panelMain, PANELMAIN_FREQUENCY),
            (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
  EXPECT_DOUBLE_EQ(Value(panelMain, PANELMAIN_FREQUENCY), 10.25);
}

TEST_F(ViewOperatorTest, WheelOverADacSlideGoesToItsCallbackInsteadOfStepping) {
  Show(panelMain);
  struct Case {
    int ctrl;
    bool display;
    int delta;
    int code;
  } cases[] = {
      {PANELMAIN_PHASE_SHIFT, false, 120, MOUSE_WHEEL_SCROLL_UP},
      {PANELMAIN_PHASE_SHIFT, false, -120, MOUSE_WHEEL_SCROLL_DOWN},
      {PANELMAIN_DATA_AMPLITUDE_DEL, true, 120, MOUSE_WHEEL_SCROLL_UP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    Clear();
    const double before = Value(panelMain, c.ctrl);
    // The digital display is a widget of its own, yet its wheel events must arrive under the id of
    // the slide it belongs to.
    QWidget* w = c.display ? ViewDigitalDisplay(panelMain, c.ctrl) : ViewWidget(panelMain, c.ctrl);
    Wheel(w, c.delta);
    // Events covers all controls, so this also shows that no value change or commit came along
    // with the scroll.
    EXPECT_EQ(Events(),
              (std::vector<ViewEvent>{{panelMain, c.ctrl, EVENT_MOUSE_WHEEL_SCROLL, c.code}}));
    EXPECT_EQ(Value(panelMain, c.ctrl), before) << "stepping is the callback's business";
  }
  // Half notches add up to one.
  Clear();
  QWidget* s = ViewWidget(panelMain, PANELMAIN_PHASE_SHIFT);
  // The first 60 is only remembered and the second completes 120, giving one event. The cases
  // above turned this slide by whole notches, so no remainder is carried in.
  Wheel(s, 60);
  EXPECT_TRUE(Events().empty());
  Wheel(s, 60);
  EXPECT_EQ(EventsOf(panelMain, PANELMAIN_PHASE_SHIFT), std::vector<int>{EVENT_MOUSE_WHEEL_SCROLL});
}

TEST_F(ViewOperatorTest, WheelOverOtherNumbersStepsThemAsAnOperatorChange) {
  Show(panelMain);
  struct Case {
    int ctrl;
    int delta;
    double expected;
  } cases[] = {
      {PANELMAIN_OUT_A_POWER, -120, 6},   // integer slide: one increment
      {PANELMAIN_FREQUENCY, 120, 10.1},   // double slide
      {PANELMAIN_DIVIDER_4726, 120, 17},  // numeric
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctrl);
    Clear();
    Wheel(ViewWidget(panelMain, c.ctrl), c.delta);
    EXPECT_EQ(EventsOf(panelMain, c.ctrl), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    // One increment from 10 gives 10.1, which lies between two slider positions: (10.1 - 0.05) /
    // 0.1 is 100.5. The exact match therefore needs the model to keep the value itself and not one
    // worked back from the position.
    EXPECT_DOUBLE_EQ(Value(panelMain, c.ctrl), c.expected);
  }
}

TEST_F(ViewOperatorTest, RightButtonPressAndReleaseReachTheCallback) {
  Show(panelMain);
  // The slide and its digital display are two widgets of one control, so both must report under
  // the same id.
  for (QWidget* w : {ViewWidget(panelMain, PANELMAIN_DATA_AMPLITUDE),
                     ViewDigitalDisplay(panelMain, PANELMAIN_DATA_AMPLITUDE)}) {
    Clear();
    const QPoint at(5, 5);
    Mouse(w, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(EventsOf(panelMain, PANELMAIN_DATA_AMPLITUDE),
              (std::vector<int>{EVENT_RIGHT_CLICK, EVENT_RIGHT_CLICK_UP}));
  }
}

TEST_F(ViewOperatorTest, KeysInTheMessageBoxArriveWithTheirCodeAndModifiers) {
  Show(panelDebug);
  QWidget* box = ViewWidget(panelDebug, PANELDEBUG_DEBUG_MESSAGES);
  ASSERT_NE(qobject_cast<QPlainTextEdit*>(box), nullptr);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    // Modifier bits are combined with the key's code, Ctrl becoming VAL_MENUKEY_MODIFIER. Letters
    // arrive in lower case, and F12 is written as F1 plus 11 because the function keys' codes are
    // consecutive.
    int code;
  } cases[] = {
      {Qt::Key_F6, Qt::ShiftModifier, VAL_SHIFT_MODIFIER | VAL_F6_VKEY},
      {Qt::Key_F6, Qt::NoModifier, VAL_F6_VKEY},
      {Qt::Key_F1, Qt::NoModifier, VAL_F1_VKEY},
      {Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier,
       VAL_MENUKEY_MODIFIER | VAL_ALT_MODIFIER | (VAL_F1_VKEY + 11)},
      {Qt::Key_Return, Qt::NoModifier, VAL_ENTER_VKEY},
      {Qt::Key_Escape, Qt::NoModifier, VAL_ESC_VKEY},
      {Qt::Key_X, Qt::NoModifier, 'x'},
      {Qt::Key_C, Qt::ControlModifier, VAL_MENUKEY_MODIFIER | 'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Clear();
    QTest::keyClick(box, c.key, c.mods);
    // Exactly one event per key: Return and Escape must not add a commit or anything else.
    EXPECT_EQ(
        Events(),
        (std::vector<ViewEvent>{{panelDebug, PANELDEBUG_DEBUG_MESSAGES, EVENT_KEYPRESS, c.code}}));
  }
}

TEST_F(ViewOperatorTest, CloseBoxOperatesThePanelsHiddenCloseButton) {
  struct Case {
    int* panel;
    int button;
  } cases[] = {{&panelMain, PANELMAIN_CMDEXIT},
               {&panelDebug, PANELDEBUG_QUITPANELDEBUG},
               {&panelHelp, PANELHELP_QUITPANELHELP},
               {&panelMore, PANELMORE_QUITPANELMORE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Show(*c.panel);
    // Comes after Show so that nothing recorded while the panel is displayed counts as a result of
    // closing it.
    Clear();
    // close() sends the close event at once. The handler has to turn it into the button's commit
    // and refuse the event, since an accepted one would hide the window.
    ViewWindow(*c.panel)->close();
    EXPECT_EQ(Events(), (std::vector<ViewEvent>{{*c.panel, c.button, EVENT_COMMIT, 0}}));
    // Only the callback decides whether the panel goes; this one kept it.
    EXPECT_TRUE(ViewWindow(*c.panel)->isVisible());
  }
}

TEST_F(ViewOperatorTest, FunctionKeysOperateTheirButtonsUnlessDimmed) {
  Show(panelMain);
  QWidget* w = ViewWindow(panelMain);
  // The keys go to the window and not to the buttons, so they work only through the shortcuts.
  // There is no Clear first: the record must still be empty after Show.
  QTest::keyClick(w, Qt::Key_F1);
  QTest::keyClick(w, Qt::Key_F9);
  EXPECT_EQ(Events(),
            (std::vector<ViewEvent>{{panelMain, PANELMAIN_HELP_BUTTON_F1, EVENT_COMMIT, 0},
                                    {panelMain, PANELMAIN_DEBUG, EVENT_COMMIT, 0}}));
  Clear();
  // Dimming has to silence the shortcut as well as the button.
  SetCtrlAttribute(panelMain, PANELMAIN_DEBUG, ATTR_DIMMED, 1);
  QTest::keyClick(w, Qt::Key_F9);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ViewOperatorTest, MenuTitlesWithoutItemsAreChosenDirectly) {
  Show(panelMain);
  auto* bar = ViewWindow(panelMain)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  struct Case {
    const char* name;
    int id;
  } cases[] = {{"MENU1_2", MENUBAR_MENU1_2}, {"MENU_HELP", MENUBAR_MENU_HELP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    auto actions = bar->actions();
    auto it = std::find_if(actions.begin(), actions.end(),
                           [&](QAction* a) { return a->objectName() == c.name; });
    ASSERT_NE(it, actions.end());
    EXPECT_EQ((*it)->menu(), nullptr) << "a title on the bar, not a menu to open";
    (*it)->trigger();
    // A menu choice is recorded with the item's id in place of a control's, -1 as the event and 0
    // as the data.
    EXPECT_EQ(Events(), (std::vector<ViewEvent>{{panelMain, c.id, -1, 0}}));
  }
  Clear();
  // findChild compares the whole object name, so "MENU1" does not match "MENU1_2".
  auto* file = bar->findChild<QMenu*>("MENU1");
  ASSERT_NE(file, nullptr);
  QAction* open = file->findChild<QAction*>("OPEN");
  // An action can be listed in a menu without being its child object, in which case findChild
  // misses it and the menu's own list is searched.
  if (!open) {
    for (QAction* a : file->actions()) {
      if (a->objectName() == "OPEN") open = a;
    }
  }
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), "&Open configuration") << "the definition's text, its O underlined";
  open->trigger();
  EXPECT_EQ(Events(), (std::vector<ViewEvent>{{panelMain, MENUBAR_MENU1_OPEN, -1, 0}}));
}

TEST_F(ViewOperatorTest, ButtonsAndRingsChangeTheModelAndCommit) {
  Show(panelMain);
  auto* latch = Widget<QPushButton>(panelMain, PANELMAIN_eye_out);
  latch->click();
  EXPECT_EQ(EventsOf(panelMain, PANELMAIN_eye_out), std::vector<int>{EVENT_COMMIT});
  // The latch goes from 0 to 1 with a commit only; unlike numbers and rings, buttons send no value
  // change.
  EXPECT_EQ(Value(panelMain, PANELMAIN_eye_out), 1);
  EXPECT_TRUE(latch->isChecked());

  auto* toggle = Widget<QPushButton>(panelMain, PANELMAIN_EXTERNAL_FS);
  EXPECT_EQ(toggle->text(), "internal");
  toggle->click();
  EXPECT_EQ(EventsOf(panelMain, PANELMAIN_EXTERNAL_FS), std::vector<int>{EVENT_COMMIT});
  EXPECT_EQ(Value(panelMain, PANELMAIN_EXTERNAL_FS), 1);
  // The caption follows the value: "internal" at 0, "external" at 1.
  EXPECT_EQ(toggle->text(), "external");

  Widget<QPushButton>(panelMain, PANELMAIN_COMMANDBUTTON)->click();
  EXPECT_EQ(EventsOf(panelMain, PANELMAIN_COMMANDBUTTON), std::vector<int>{EVENT_COMMIT});
  // click() does nothing on a disabled button, so no event may appear.
  Widget<QPushButton>(panelMain, PANELMAIN_COMMANDBUTTON_DIVIDER)->click();  // dimmed at load
  EXPECT_TRUE(EventsOf(panelMain, PANELMAIN_COMMANDBUTTON_DIVIDER).empty());

  auto* ring = Widget<QComboBox>(panelMain, PANELMAIN_B_DIVIDER);
  QTest::keyClick(ring, Qt::Key_Down);
  EXPECT_EQ(ValueEvents(panelMain, PANELMAIN_B_DIVIDER),
            (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
  // Starts at 0 so that a read which stores nothing fails the check for 1.
  unsigned divider = 0;
  GetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, &divider);
  EXPECT_EQ(divider, 1u);
  EXPECT_EQ(ring->currentText(), "clock/2");
}
