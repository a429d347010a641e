// The keyboard walk through each panel: Tab visits the controls group by group, and within a
// group row by row, left to right, as they are placed; it passes the readouts by and comes
// back round; Shift+Tab walks back.
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "test_view_fixture.h"

namespace {

class TabOrderTest : public ViewTest {
 protected:
  // The control (and, for a slide's digital display, "#display") a widget belongs to.
  std::string NameOf(int panel, QWidget* w) {
    const int resource = PanelResourceId(panel);
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource != resource) continue;
      if (QWidget* body = ViewWidget(panel, d.id); body && (w == body || body->isAncestorOf(w))) {
        return d.constName;
      }
      if (QWidget* disp = ViewDigitalDisplay(panel, d.id);
          disp && (w == disp || disp->isAncestorOf(w))) {
        return std::string(d.constName) + "#display";
      }
    }
    return w ? "(" + w->objectName().toStdString() + ")" : "(none)";
  }

  // Shows the panel with every control visible and enabled, puts the focus on the first
  // control, and presses the key until the focus is back there: the walk, first control first.
  std::vector<std::string> Walk(int panel, int first, Qt::KeyboardModifiers mods = {}) {
    const int resource = PanelResourceId(panel);
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      if (kCtrlDefs[i].panelResource != resource || kCtrlDefs[i].kind == Kind::Timer) continue;
      SetCtrlAttribute(panel, kCtrlDefs[i].id, ATTR_VISIBLE, 1);
      SetCtrlAttribute(panel, kCtrlDefs[i].id, ATTR_DIMMED, 0);
    }
    DisplayPanel(panel);
    QWidget* window = ViewWindow(panel);
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
    QWidget* start = ViewWidget(panel, first);
    start->setFocus(Qt::OtherFocusReason);
    std::vector<std::string> walk{NameOf(panel, QApplication::focusWidget())};
    for (int i = 0; i < 200; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, mods);
      const std::string now = NameOf(panel, QApplication::focusWidget());
      if (now == walk.front()) return walk;
      walk.push_back(now);
    }
    ADD_FAILURE() << "Tab never came back to the first control";
    return walk;
  }
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& n : v) s += n + " ";
  return s;
}

TEST_F(TabOrderTest, MainPanelGroupByGroupWithoutReadouts) {
  // Each framed group whole before the next, the groups in reading order (clock input, clock
  // output; data outputs, pattern, trigger; the status line), and within a group row by row.
  // The big frequency, output B's frequency, the serial number and the loaded-setup name are
  // readouts and are passed by.
  const std::vector<std::string> expected = {
      // clock input
      "FREQUENCY",
      "FREQUENCY#display",
      "FREQUENCY_STEP",
      "FREQ_STEP_INCR",
      "OUT_A_POWER",
      "OUT_A_POWER#display",
      "EXTERNAL_FS",
      // clock output
      "CLOCKOUT_MUTE",
      "OUT_B_POWER",
      "OUT_B_POWER#display",
      "B_DIVIDER",
      // data outputs
      "PHASE_SHIFT",
      "PHASE_SHIFT#display",
      "VERNIER",
      "DATA_AMPLITUDE",
      "DATA_AMPLITUDE#display",
      "PHASE_SHIFT_DEL",
      "PHASE_SHIFT_DEL#display",
      "DATA_AMPLITUDE_DEL",
      "DATA_AMPLITUDE_DEL#display",
      "HISTORY",
      // pattern
      "ALL_ENABLE",
      "DATA_SELECT",
      "COMMANDBUTTON",
      // trigger
      "DIVIDER_4726",
      "COMMANDBUTTON_DIVIDER",
      "eye_out",
      "prbs7_out",
      // status line; Exit and Debug share one place (only one is shown at a time).
      "CMDEXIT",
      "DEBUG",
      "HELP_BUTTON_F1",
  };
  EXPECT_EQ(Joined(Walk(panelMain, PANELMAIN_FREQUENCY)), Joined(expected));
}

TEST_F(TabOrderTest, DebugPanelGroupByGroup) {
  const std::vector<std::string> expected = {
      // synthesizer
      "BASE_FREQ",
      "BASE_FREQ#display",
      "N_DIVIDER",
      "N_FRAC_NUMERATOR",
      "N_FRAC_DENOMINATOR",
      "CHANNEL_DIVIDER_A",
      "CHANNEL_DIVIDER_B",
      "POWERDOWN",
      "RESET",
      // test routines
      "PLL",
      "SHOW_DRIVER_VER",
      "SWITCHES",
      "RATE_DIV_DUMP",
      "PROG_USB",
      "FIX_REVISION",
      "DEBUG_BUTTON",
      // polling (unframed)
      "DEBUG_NOREGS",
      "DEBUG_NOREADS",
      // register access
      "IMAGE_EXPORT",
      "IMAGE_IMPORT",
      "REG_SELECT",
      "WRITE",
      "READ",
      "WRITE_DATA",
      // raw DAC
      "DAC_SEL",
      "DAC_SETTING",
      "CHANGE_INCREMENT",
      // bus lines
      "SCK",
      "SDI",
      "SDO",
      "CS_DIV",
      "CS_DAC",
      "CS_SW",
      "LEVEL_CONVERTER_EN",
      "LEVEL_CONVERTOR_DIR",
      "READ_FTDI_PINS",
      "PINS_COLLECTION",
      "Toggle",
      "QUITPANELDEBUG",
  };
  EXPECT_EQ(Joined(Walk(panelDebug, PANELDEBUG_BASE_FREQ)), Joined(expected));
}

TEST_F(TabOrderTest, MorePanelAndBackwards) {
  // The staircase controls (unframed, each its own stop) and then the drift group whole.
  const std::vector<std::string> forward = {
      "STAIRCASE_INTERVAL", "END_FREQ",   "EXTRA_PRECISION", "STAIRCASE_BUTTON", "QUITPANELMORE",
      "LIST_OPEN",          "PRBS_DRIFT", "DRIFT_TARGET",    "DRIFT_VALUE",      "DRIFT_STEPS",
  };
  EXPECT_EQ(Joined(Walk(panelMore, PANELMORE_STAIRCASE_INTERVAL)), Joined(forward));
  // Shift+Tab walks the same ring backwards.
  std::vector<std::string> backward{forward.front()};
  backward.insert(backward.end(), forward.rbegin(), forward.rend() - 1);
  EXPECT_EQ(Joined(Walk(panelMore, PANELMORE_STAIRCASE_INTERVAL, Qt::ShiftModifier)),
            Joined(backward));
}

TEST_F(TabOrderTest, ReadoutsStillTakeAClick) {
  // Passed by on the keyboard, but the operator can still click into a readout to select and
  // copy its text.
  for (int ctrl : {PANELDEBUG_READ_DATA, PANELDEBUG_F_VCO, PANELDEBUG_DEBUG_MESSAGES}) {
    QWidget* w = ViewWidget(panelDebug, ctrl);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->focusPolicy(), Qt::ClickFocus) << NameOf(panelDebug, w);
  }
}

}  // namespace
