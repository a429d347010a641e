// Panels the operator has not opened have no widgets yet (only their timers run); what a panel
// shows when first opened is the same as if its widgets had been there from the start and had
// followed every change of the model.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTimer>
#include <cmath>
#include <sstream>
#include <string>

#include "test_view_fixture.h"

namespace {

class LazyPanelTest : public ViewTest {
 protected:
  // Changes every control of the panel in the model, as the program does to a panel it keeps
  // in step while hidden: new values, ring items, labels, dimming, hiding, text appended.
  static void ChangeEverything(int panel) {
    const int resource = PanelResourceId(panel);
    int n = 0;
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource != resource || d.kind == Kind::Timer) continue;
      ++n;
      switch (d.kind) {
        case Kind::Numeric:
        case Kind::Slide:
          SetCtrlVal(panel, d.id, std::isfinite(d.max) ? d.max : d.dflt + 7);
          break;
        case Kind::Ring:
          for (const char* name : {"SCK", "MOSI", "MISO"}) {
            InsertListItem(panel, d.id, -1, name, 900 + n);
          }
          SetCtrlIndex(panel, d.id, 1);
          break;
        case Kind::Toggle:
        case Kind::Latch:
        case Kind::Led:
          SetCtrlVal(panel, d.id, 1);
          break;
        case Kind::String:
        case Kind::TextMsg:
          SetCtrlVal(panel, d.id, "changed " + std::to_string(n));
          break;
        case Kind::TextBox:
          SetCtrlVal(panel, d.id, "line one\nline two\n");
          break;
        default:
          break;
      }
      if (d.kind != Kind::Decoration) {
        SetCtrlAttribute(panel, d.id, ATTR_LABEL_TEXT, ("label " + std::to_string(n)).c_str());
      }
      if (n % 3 == 0) SetCtrlAttribute(panel, d.id, ATTR_DIMMED, 1);
      if (n % 7 == 0) SetCtrlAttribute(panel, d.id, ATTR_VISIBLE, 0);
    }
    SetPanelAttribute(panel, ATTR_TITLE, "changed title");
  }

  // What the operator sees of every control: place, whether shown and usable, text and value.
  static std::string Snapshot(int panel) {
    FlushViewUpdates();
    QWidget* window = ViewWindow(panel);
    std::ostringstream out;
    out << window->windowTitle().toStdString() << " " << window->width() << "x" << window->height()
        << "\n";
    const int resource = PanelResourceId(panel);
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource != resource || d.kind == Kind::Timer) continue;
      QWidget* w = ViewWidget(panel, d.id);
      out << d.constName << ":";
      if (!w) {
        out << " none\n";
        continue;
      }
      const QRect g = w->geometry();
      out << " at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height()
          << (w->isVisibleTo(window) ? " shown" : " hidden") << (w->isEnabled() ? "" : " dimmed")
          << " font " << w->font().toString().toStdString();
      if (auto* c = qobject_cast<QComboBox*>(w)) {
        for (int k = 0; k < c->count(); ++k) out << " [" << c->itemText(k).toStdString() << "]";
        out << " at " << c->currentIndex();
      }
      if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) out << " '" << s->text().toStdString();
      if (auto* s = qobject_cast<QSlider*>(w)) out << " pos " << s->value();
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        out << " '" << b->text().toStdString() << "' " << b->isChecked();
      }
      if (auto* l = qobject_cast<QLabel*>(w)) out << " '" << l->text().toStdString();
      if (auto* e = qobject_cast<QLineEdit*>(w)) out << " '" << e->text().toStdString();
      if (auto* t = qobject_cast<QPlainTextEdit*>(w)) out << " '" << t->toPlainText().toStdString();
      if (QWidget* label = ViewLabel(panel, d.id)) {
        out << " label '" << qobject_cast<QLabel*>(label)->text().toStdString() << "'"
            << (label->isVisibleTo(window) ? "" : " hidden");
      }
      out << "\n";
    }
    return out.str();
  }

  // Reloads the panels with the view attached afresh.
  void Restart() {
    TearDown();
    SetUp();
  }
};

TEST_F(LazyPanelTest, HiddenPanelsHaveNoWidgetsButTheirTimersRun) {
  DisplayPanel(panelMain);
  EXPECT_TRUE(ViewPanelBuilt(panelMain));
  for (int panel : {panelDebug, panelHelp, panelMore}) {
    EXPECT_FALSE(ViewPanelBuilt(panel)) << panel;
  }
  // The debug panel's pin names live in the model until the panel is opened.
  for (const char* name : {"SCK", "MOSI", "MISO", "GPIOL0"}) {
    InsertListItem(panelDebug, PANELDEBUG_PINS_COLLECTION, -1, name, 0);
  }
  EXPECT_FALSE(ViewPanelBuilt(panelDebug));

  // A hidden panel's timer ticks at its interval, following the model.
  QTimer* timer = ViewTimer(panelDebug, PANELDEBUG_TIMER_DEBUG);
  ASSERT_NE(timer, nullptr);
  SetCtrlAttribute(panelDebug, PANELDEBUG_TIMER_DEBUG, ATTR_INTERVAL, 0.25);
  SetCtrlAttribute(panelDebug, PANELDEBUG_TIMER_DEBUG, ATTR_ENABLED, 1);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 250);
  SetCtrlAttribute(panelDebug, PANELDEBUG_TIMER_DEBUG, ATTR_ENABLED, 0);
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(ViewPanelBuilt(panelDebug));

  DisplayPanel(panelDebug);
  EXPECT_TRUE(ViewPanelBuilt(panelDebug));
  EXPECT_TRUE(ViewWindow(panelDebug)->isVisible());
  auto* pins = Widget<QComboBox>(panelDebug, PANELDEBUG_PINS_COLLECTION);
  ASSERT_NE(pins, nullptr);
  ASSERT_EQ(pins->count(), 4);
  EXPECT_EQ(pins->itemText(3), "GPIOL0");
}

// The panel opened after the model changed shows what a panel built at once and kept in step
// shows, control by control.
TEST_F(LazyPanelTest, FirstShowMatchesAPanelKeptInStepFromTheStart) {
  struct Case {
    const char* name;
    int* panel;
  };
  for (const Case& c :
       {Case{"debug", &panelDebug}, Case{"help", &panelHelp}, Case{"more", &panelMore}}) {
    SCOPED_TRACE(c.name);
    // Built first, then changed while shown.
    DisplayPanel(*c.panel);
    ChangeEverything(*c.panel);
    const std::string keptInStep = Snapshot(*c.panel);
    Restart();
    // Changed while never shown, then opened.
    ChangeEverything(*c.panel);
    ASSERT_FALSE(ViewPanelBuilt(*c.panel));
    DisplayPanel(*c.panel);
    EXPECT_EQ(Snapshot(*c.panel), keptInStep);
    Restart();
  }
}

}  // namespace
