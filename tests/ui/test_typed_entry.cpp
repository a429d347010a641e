// Numbers typed into the real entry fields of a running program on the simulated board: the
// whole entry is kept while it is typed, limited to the control's range when it is committed
// (Return, Tab, the focus leaving), and the board receives exactly what the limited value sends.
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/working_folder.h"
#include "panel/status.h"
#include "ui/qt/view.h"

namespace {

enum class Commit { Return, Tab, FocusOut };

class TypedEntryTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_typed_"));
    AttachQtView();
  }
  void TearDown() override {
    ResumeTimerCallbacks();
    DetachQtView();
    BoardTest::TearDown();
    folder_.Leave();
  }

  // Plugs in the board and lets the supervisor bring it up.
  void BringUpBoard(const sim::BoardInfo& info) {
    board().SetBoards({info});
    for (int i = 0; i < 4 && MainI(PANELMAIN_USB_ALIVE) != 1; ++i) {
      FireTimer(panelMain, PANELMAIN_TIMER);
    }
    ASSERT_EQ(MainI(PANELMAIN_USB_ALIVE), 1);
    // The window's timers would poll the board between keystrokes.
    SuspendTimerCallbacks();
  }

  static void Show(int panel) {
    DisplayPanel(panel);
    QApplication::setActiveWindow(ViewWindow(panel));
    QCoreApplication::processEvents();
  }

  // The entry field of a control: a numeric's own, a slide's digital display.
  static QDoubleSpinBox* Field(int panel, int control) {
    QWidget* w = ViewDigitalDisplay(panel, control);
    if (w == nullptr) w = ViewWidget(panel, control);
    return qobject_cast<QDoubleSpinBox*>(w);
  }

  // Types text over the field's contents key by key and returns what the field then shows,
  // before the entry is committed.
  static QString TypeInto(QDoubleSpinBox* field, const QString& text) {
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    return field->findChild<QLineEdit*>()->text();
  }

  static void CommitEntry(QDoubleSpinBox* field, Commit how) {
    switch (how) {
      case Commit::Return:
        QTest::keyClick(field, Qt::Key_Return);
        break;
      case Commit::Tab:
        QTest::keyClick(field, Qt::Key_Tab);
        break;
      case Commit::FocusOut:
        // The operator clicks into another field of the same panel.
        for (QWidget* w : field->window()->findChildren<QLineEdit*>()) {
          if (w->isVisible() && w->isEnabled() && w != field->findChild<QLineEdit*>()) {
            w->setFocus(Qt::MouseFocusReason);
            break;
          }
        }
        break;
    }
    QCoreApplication::processEvents();
  }

  // Every chip-select frame the action put on the bus.
  std::vector<sim::SpiFrame> FramesOf(const std::function<void()>& action) {
    board().ClearLogs();
    action();
    return board().SpiLog();
  }

  static double Value(int panel, int control) {
    double v = 0;
    GetCtrlVal(panel, control, &v);
    return v;
  }

 private:
  testsupport::WorkingFolder folder_;
};

struct TypedCase {
  const char* name;
  int* panel;
  int control;
  const char* typed;
  Commit commit;
  double limited;  // the control's limit the entry must end at
  int button;      // clicked after the entry (the debug panel's Read), 0: none
};

// For every numeric of the three panels an entry past the maximum ends at the maximum, and the
// bus carries the frames that the maximum itself sends. The drop of the last keystroke made
// these 30, 3.0, 1, R12, 500, 2, 15 and 1 before.
TEST_F(TypedEntryTest, EntryPastTheMaximumIsTakenWholeAndLimited) {
  BringUpBoard(sim::DefaultBoard('C'));
  OperatorSetValue(panelMain, PANELMAIN_OUT_A_POWER, 3);
  const TypedCase cases[] = {
      {"divide by", &panelMain, PANELMAIN_DIVIDER_4726, "300", Commit::Return, 256, 0},
      {"Data Amplitude", &panelMain, PANELMAIN_DATA_AMPLITUDE, "3.5", Commit::Tab, 3.3, 0},
      {"amp level", &panelMain, PANELMAIN_OUT_A_POWER, "12", Commit::FocusOut, 7, 0},
      {"Freq Step series", &panelMain, PANELMAIN_FREQ_STEP_INCR, "30", Commit::Return, 3, 0},
      {"register select", &panelDebug, PANELDEBUG_REG_SELECT, "120", Commit::Return, 112,
       PANELDEBUG_READ},
      {"raw DAC", &panelDebug, PANELDEBUG_DAC_SETTING, "5000", Commit::Tab, 4095, 0},
      {"Base Freq", &panelDebug, PANELDEBUG_BASE_FREQ, "12", Commit::Return, 11.3, 0},
      {"End Freq", &panelMore, PANELMORE_END_FREQ, "25", Commit::FocusOut, 22.6, 0},
      {"steps count", &panelMore, PANELMORE_DRIFT_STEPS, "150", Commit::Return, 100, 0},
      {"drift step", &panelMore, PANELMORE_DRIFT_VALUE, "1.5", Commit::Tab, 1, 0},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int panel = *c.panel;
    Show(panel);
    QDoubleSpinBox* field = Field(panel, c.control);
    ASSERT_NE(field, nullptr);
    const double before = Value(panel, c.control);
    auto follow = [&] {
      if (c.button) OperatorClick(panel, c.button);
    };

    QString shown;
    const std::vector<sim::SpiFrame> typed = FramesOf([&] {
      shown = TypeInto(field, c.typed);
      CommitEntry(field, c.commit);
      follow();
    });
    EXPECT_EQ(shown.toStdString(), c.typed) << "every keystroke is kept while typing";
    EXPECT_NEAR(Value(panel, c.control), c.limited, 1e-6);
    EXPECT_NEAR(field->value(), c.limited, 1e-6) << "the field shows the limited value";

    // The same limited value set directly sends the same frames.
    OperatorSetValue(panel, c.control, before);
    const std::vector<sim::SpiFrame> direct = FramesOf([&] {
      OperatorSetValue(panel, c.control, c.limited);
      follow();
    });
    EXPECT_EQ(typed.size(), direct.size());
    for (size_t i = 0; i < typed.size() && i < direct.size(); ++i) {
      EXPECT_EQ(typed[i].csLine, direct[i].csLine) << "frame " << i;
      EXPECT_EQ(typed[i].mosi, direct[i].mosi) << "frame " << i;
    }
  }
  // The drift takes the limited step count.
  EXPECT_EQ(CurrentDriftSettings().steps, 100);
}

// An entry between the limits is still taken as typed, extra digits rounded to those shown.
TEST_F(TypedEntryTest, EntryWithinTheRangeIsTakenAsTypedAndRounded) {
  BringUpBoard(sim::DefaultBoard('C'));
  Show(panelMain);
  QDoubleSpinBox* field = Field(panelMain, PANELMAIN_PHASE_SHIFT);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(TypeInto(field, "1.23456").toStdString(), "1.23456");
  CommitEntry(field, Commit::Return);
  EXPECT_NEAR(Value(panelMain, PANELMAIN_PHASE_SHIFT), 1.235, 1e-6);
  EXPECT_EQ(board().Dac().Code(0), 1234);  // the DAC code truncates

  // Below the minimum, as before: the minimum.
  TypeInto(field, "0.1");
  CommitEntry(field, Commit::Tab);
  EXPECT_NEAR(Value(panelMain, PANELMAIN_PHASE_SHIFT), 0.3, 1e-6);
  EXPECT_EQ(board().Dac().Code(0), 299);
}

// Boards 24 to 27 take at most 2.8 V of amplitude control voltage: a typed 2.9 V is 2.8 V on
// such a board (it was taken as "2." and raised to the minimum, 2.3 V).
TEST_F(TypedEntryTest, AmplitudeOnALowAmplitudeBoardEndsAtItsLimit) {
  BringUpBoard({'C', "ZORV_KELDORC", "SN0025"});
  struct {
    int control;
    int channel;
    const char* typed;
  } cases[] = {{PANELMAIN_DATA_AMPLITUDE, 1, "2.9"},
               {PANELMAIN_DATA_AMPLITUDE_DEL, 3, "2.9"},
               {PANELMAIN_DATA_AMPLITUDE, 1, "3.14"}};
  Show(panelMain);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    OperatorSetValue(panelMain, c.control, 2.5);
    QDoubleSpinBox* field = Field(panelMain, c.control);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(TypeInto(field, c.typed).toStdString(), c.typed);
    CommitEntry(field, Commit::Return);
    EXPECT_NEAR(Value(panelMain, c.control), 2.8, 1e-6);
    EXPECT_EQ(board().Dac().Code(c.channel), 2799);  // 2.8 V of the 4.096 V reference
  }
}

// An entry the program had to limit says so on the status line, with the limit and its unit;
// one taken as typed (or read as MHz) leaves the status line alone.
TEST_F(TypedEntryTest, ALimitedEntryIsToldOnTheStatusLine) {
  BringUpBoard(sim::DefaultBoard('C'));
  const struct {
    int* panel;
    int control;
    const char* typed;
    const char* status;  // "" when nothing was limited
  } cases[] = {
      {&panelMain, PANELMAIN_FREQUENCY, "30", "Limited to 22.6 GHz"},
      {&panelMain, PANELMAIN_FREQUENCY, "0.01", "Limited to 0.05 GHz"},
      {&panelMain, PANELMAIN_FREQUENCY, "1500", ""},  // 1500 MHz: 1.5 GHz, within the range
      {&panelMain, PANELMAIN_FREQUENCY, "12.5", ""},
      {&panelMain, PANELMAIN_DIVIDER_4726, "300", "Limited to 256"},
      {&panelMain, PANELMAIN_DIVIDER_4726, "100", ""},
      {&panelMain, PANELMAIN_DATA_AMPLITUDE, "3.5", "Limited to 3.3 V"},
      {&panelMore, PANELMORE_END_FREQ, "25", "Limited to 22.6 GHz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + c.status);
    Show(*c.panel);
    Show(panelMain);  // the status line is the main panel's
    Show(*c.panel);
    SetStatusText("");
    QDoubleSpinBox* field = Field(*c.panel, c.control);
    ASSERT_NE(field, nullptr);
    TypeInto(field, c.typed);
    CommitEntry(field, Commit::Return);
    EXPECT_EQ(StatusText(), c.status);
    auto* shown = ViewStatusLine()->findChild<QLabel*>("statusText");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), c.status);
  }
}

}  // namespace
