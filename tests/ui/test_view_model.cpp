// The widgets follow the model, from any thread, without sending events of their own; the
// windows are laid out without overlaps; timers, the event loop and the dialogs work.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <functional>
#include <string>
#include <thread>

#include "app/supervisor.h"
#include "test_view_fixture.h"

namespace {

std::string BoxText(int panel, int ctrl) {
  return qobject_cast<QPlainTextEdit*>(ViewWidget(panel, ctrl))->toPlainText().toStdString();
}

std::string ModelText(int panel, int ctrl) {
  std::string s;
  GetCtrlVal(panel, ctrl, &s);
  return s;
}

// Runs f once the next event loop (a dialog's, for instance) is running.
void Soon(std::function<void()> f) {
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(f));
}

template <class W>
W* OpenDialog(const char* name = nullptr) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<W*>(w);
    if (d && d->isVisible() && (!name || d->objectName() == name)) return d;
  }
  return nullptr;
}

}  // namespace

class ViewModelTest : public ViewTest {};

TEST_F(ViewModelTest, ModelChangesShowWithoutSendingEvents) {
  DisplayPanel(panelMain);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 12.5);
  SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 0);
  SetCtrlVal(panelMain, PANELMAIN_DATA_SELECT, 1);
  SetCtrlVal(panelMain, PANELMAIN_USB_ALIVE, 1);
  SetCtrlVal(panelMain, PANELMAIN_SERIAL_NUMBER, "0025");
  SetCtrlVal(panelMain, PANELMAIN_VER, "V 1.3.0");
  SetCtrlAttribute(panelMain, PANELMAIN_USB_ALIVE, ATTR_LABEL_TEXT, "KELDOR_C board");
  SetCtrlAttribute(panelMain, PANELMAIN_eye_out, ATTR_VISIBLE, 0);
  SetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, 1);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_TEXT_BGCOLOR, VAL_RED);
  ReplaceListItem(panelMain, PANELMAIN_DATA_SELECT, 1, "PRBS10", 1);

  EXPECT_DOUBLE_EQ(
      qobject_cast<QDoubleSpinBox*>(ViewDigitalDisplay(panelMain, PANELMAIN_FREQUENCY))->value(),
      12.5);
  EXPECT_NEAR(Widget<QSlider>(panelMain, PANELMAIN_FREQUENCY)->value(), 124.5, 0.5);
  EXPECT_EQ(Widget<QPushButton>(panelMain, PANELMAIN_ALL_ENABLE)->text(), "Muted");
  EXPECT_EQ(Widget<QComboBox>(panelMain, PANELMAIN_DATA_SELECT)->currentText(), "PRBS10");
  EXPECT_EQ(Widget<QLineEdit>(panelMain, PANELMAIN_SERIAL_NUMBER)->text(), "0025");
  EXPECT_EQ(Widget<QLabel>(panelMain, PANELMAIN_VER)->text(), "V 1.3.0");
  EXPECT_EQ(qobject_cast<QLabel*>(ViewLabel(panelMain, PANELMAIN_USB_ALIVE))->text(),
            "KELDOR_C board");
  EXPECT_FALSE(ViewWidget(panelMain, PANELMAIN_eye_out)->isVisible());
  EXPECT_FALSE(ViewWidget(panelMain, PANELMAIN_SETUP_LOADED)->isEnabled());
  EXPECT_EQ(ViewDigitalDisplay(panelMain, PANELMAIN_FREQUENCY)->palette().color(QPalette::Base),
            QColor(Qt::red));
  EXPECT_TRUE(Events().empty()) << "writing a value never runs a callback";
}

TEST_F(ViewModelTest, ChangesFromAnotherThreadReachTheWidgetsOnTheGuiThread) {
  DisplayPanel(panelMain);
  auto* step = Widget<QDoubleSpinBox>(panelMain, PANELMAIN_FREQUENCY_STEP);
  std::thread worker([] {
    SetCtrlVal(panelMain, PANELMAIN_FREQUENCY_STEP, 0.7);
    SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_MESSAGES, "from the worker\n");
  });
  worker.join();
  EXPECT_DOUBLE_EQ(step->value(), 0.1) << "widgets are only touched on their own thread";
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(step->value(), 0.7);
  EXPECT_EQ(BoxText(panelDebug, PANELDEBUG_DEBUG_MESSAGES), "from the worker\n");
  EXPECT_TRUE(Events().empty());
}

TEST_F(ViewModelTest, TextBoxShowsAppendsAndDropsOldLinesLikeTheModel) {
  const int box = PANELDEBUG_DEBUG_MESSAGES;
  ASSERT_NE(ViewWindow(panelDebug), nullptr);  // the widgets are there before the lines come
  SetCtrlVal(panelDebug, box, "one\n");
  SetCtrlVal(panelDebug, box, "two\r\n");
  EXPECT_EQ(BoxText(panelDebug, box), "") << "a burst of lines is shown in one go";
  ProcessDrawEvents();
  EXPECT_EQ(BoxText(panelDebug, box), "one\ntwo\n");

  // Past the model's limit the oldest lines go; the widget keeps showing what the model holds.
  const std::string line(99, 'x');
  for (size_t n = 0; n < kTextBoxLimit / 100 + 50; ++n) {
    SetCtrlVal(panelDebug, box, std::to_string(n % 10) + line + "\n");
    if (n % 997 == 0) FlushViewUpdates();
  }
  FlushViewUpdates();
  std::string model = ModelText(panelDebug, box);
  ASSERT_LE(model.size(), kTextBoxLimit);
  EXPECT_EQ(BoxText(panelDebug, box), model);

  // A text replaced as a whole is shown afresh.
  OperatorSetText(panelDebug, box, "new\ntext", false);
  FlushViewUpdates();
  EXPECT_EQ(BoxText(panelDebug, box), "new\ntext");
}

TEST_F(ViewModelTest, DigitalDisplayAndLabelsMoveWithTheirAttributes) {
  DisplayPanel(panelMain);
  QWidget* display = ViewDigitalDisplay(panelMain, PANELMAIN_FREQUENCY);
  int left = 0, width = 0;
  GetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_DIG_DISP_LEFT, &left);
  GetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_DIG_DISP_WIDTH, &width);
  EXPECT_EQ(display->geometry().left(), left) << "the model holds the geometry shown";
  EXPECT_EQ(display->width(), width);

  // The fine resolution's display: smaller text in a wider box, the unit label following.
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_DIG_DISP_LEFT, 446);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_DIG_DISP_WIDTH, 68);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_TEXT_POINT_SIZE, 10);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_PRECISION, 6);
  SetCtrlAttribute(panelMain, PANELMAIN_TXTMSG_GHZ, ATTR_LEFT, 514);
  EXPECT_EQ(display->geometry(), QRect(446, display->y(), 68, display->height()));
  EXPECT_EQ(display->font().pixelSize(), 10);
  EXPECT_EQ(qobject_cast<QDoubleSpinBox*>(display)->text(), "10.000000");
  EXPECT_EQ(ViewWidget(panelMain, PANELMAIN_TXTMSG_GHZ)->x(), 514);
}

TEST_F(ViewModelTest, BinaryDisplayShowsSixteenDigits) {
  auto* bin = Widget<QDoubleSpinBox>(panelDebug, PANELDEBUG_READ_DATA_BIN);
  SetCtrlVal(panelDebug, PANELDEBUG_READ_DATA_BIN, static_cast<unsigned short>(0x8005));
  EXPECT_EQ(bin->text(), "1000000000000101");
  SetCtrlVal(panelDebug, PANELDEBUG_READ_DATA_BIN, static_cast<unsigned short>(65535));
  EXPECT_EQ(bin->text(), "1111111111111111");
  auto* uptime = Widget<QDoubleSpinBox>(panelDebug, PANELDEBUG_UPTIME);
  SetCtrlVal(panelDebug, PANELDEBUG_UPTIME, 4294967295u);
  EXPECT_EQ(uptime->text(), "4294967295") << "the whole unsigned 32-bit range";
}

// Every control the operator may ever see has a place inside its panel, and no two of them (or
// their labels) cover each other.
TEST_F(ViewModelTest, EveryPanelIsLaidOutWithoutOverlapsOrCutOffs) {
  for (int panel : {panelMain, panelDebug, panelHelp, panelMore}) {
    const int res = PanelResourceId(panel);
    SCOPED_TRACE(res);
    DisplayPanel(panel);
    struct Box {
      QRect r;
      std::string what;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      const CtrlDef& d = kCtrlDefs[i];
      if (d.panelResource != res || d.kind == Kind::Timer) continue;
      EXPECT_NE(FindCtrlLayout(res, d.constName), nullptr) << d.constName;
      // The panels' close buttons never show; the tick mark is drawn on its slide.
      const std::string name = d.constName;
      if (name == "CMDEXIT" || name.rfind("QUITPANEL", 0) == 0 || name == "TEXTMSG_TICK15") {
        continue;
      }
      if (name == "T_NO_BOARD") {
        // Shown below the status line, in room the panel is given for it meanwhile.
        int height = 0;
        GetPanelAttribute(panel, ATTR_HEIGHT, &height);
        SetPanelAttribute(panel, ATTR_HEIGHT, height + kNoBoardHintHeight);
      }
      SetCtrlAttribute(panel, d.id, ATTR_VISIBLE, 1);
      QWidget* canvas = ViewWidget(panel, d.id)->parentWidget();
      for (QWidget* w :
           {ViewWidget(panel, d.id), ViewDigitalDisplay(panel, d.id), ViewLabel(panel, d.id)}) {
        if (!w || !w->isVisible()) continue;
        EXPECT_TRUE(canvas->rect().contains(w->geometry())) << name;
        if (d.kind != Kind::Decoration) boxes.push_back({w->geometry(), name});
      }
      if (auto* b = qobject_cast<QPushButton*>(ViewWidget(panel, d.id))) {
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 6, b->width()) << name;
      }
    }
    for (size_t a = 0; a < boxes.size(); ++a) {
      for (size_t b = a + 1; b < boxes.size(); ++b) {
        EXPECT_FALSE(boxes[a].r.intersects(boxes[b].r))
            << boxes[a].what << " overlaps " << boxes[b].what;
      }
    }
  }
}

TEST_F(ViewModelTest, TimersRunTheirCallbackAndFollowTheirAttributes) {
  DetachQtView();
  DiscardAllPanels();
  RegisterCtrlCallback("CB_Staircase", &Record);
  panelMore = LoadPanel(0, "main.uir", PANELMORE);
  AttachQtView();
  QTimer* t = ViewTimer(panelMore, PANELMORE_STAIRCASE_TIMER);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->isActive()) << "disabled at load";
  SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL, 2.5);
  SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, 1);
  EXPECT_TRUE(t->isActive());
  EXPECT_EQ(t->interval(), 2500);

  QTimerEvent tick(t->timerId());
  QCoreApplication::sendEvent(t, &tick);
  EXPECT_EQ(Events(),
            (std::vector<ViewEvent>{{panelMore, PANELMORE_STAIRCASE_TIMER, EVENT_TIMER_TICK, 0}}));

  SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, 0);
  EXPECT_FALSE(t->isActive());
  RegisterCtrlCallback("CB_Staircase", nullptr);
}

TEST_F(ViewModelTest, RunUserInterfaceReturnsWhatQuitUserInterfaceGave) {
  // From a callback on the loop's own thread.
  Soon([] { QuitUserInterface(7); });
  EXPECT_EQ(RunUserInterface(), 7);
  // From another thread.
  std::thread other;
  Soon([&] { other = std::thread([] { QuitUserInterface(3); }); });
  EXPECT_EQ(RunUserInterface(), 3);
  other.join();
  // A loop run from a callback ends first; the outer one goes on.
  int inner = -1;
  Soon([&] {
    Soon([] { QuitUserInterface(1); });
    inner = RunUserInterface();
    QuitUserInterface(2);
  });
  EXPECT_EQ(RunUserInterface(), 2);
  EXPECT_EQ(inner, 1);
  // Asked before the loop runs: the loop returns at once.
  QuitUserInterface(5);
  EXPECT_EQ(RunUserInterface(), 5);
}

TEST(ViewLoopTest, RunUserInterfaceWorksWithoutTheView) {
  DetachQtView();
  ASSERT_FALSE(QtViewAttached());
  Soon([] { QuitUserInterface(4); });
  EXPECT_EQ(RunUserInterface(), 4);
  EXPECT_EQ(ProcessDrawEvents(), 0);
}

TEST_F(ViewModelTest, ResponseBoxIsAnsweredOnlyByItsButtons) {
  struct Case {
    const char* typed;
    int close;  // 0: the close box, else the button clicked
    int expected;
    const char* response;
  } cases[] = {{"12345", 2, 2, "123"}, {"7", 1, 1, "7"}, {"99", 0, 0, "99"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    bool stillOpen = false;
    Soon([&] {
      QDialog* d = OpenDialog<QDialog>("GenericMessagePopup");
      ASSERT_NE(d, nullptr);
      auto* edit = d->findChild<QLineEdit*>("response");
      ASSERT_NE(edit, nullptr);
      QTest::keyClicks(edit, c.typed);
      QTest::keyClick(edit, Qt::Key_Return);
      QTest::keyClick(edit, Qt::Key_Escape);
      stillOpen = d->isVisible();
      if (c.close) {
        d->findChild<QPushButton*>(QString("button%1").arg(c.close))->click();
      } else {
        d->close();
      }
    });
    char response[8] = "";
    const int chosen = GenericMessagePopup("Program", "Default SN: 42", "Program C", "Program D",
                                           "", response, 3, 0, VAL_GENERIC_POPUP_INPUT_STRING,
                                           VAL_GENERIC_POPUP_NO_CTRL, VAL_GENERIC_POPUP_NO_CTRL);
    EXPECT_TRUE(stillOpen) << "neither Enter nor Escape chooses";
    EXPECT_EQ(chosen, c.expected);
    EXPECT_STREQ(response, c.response);
  }
}

TEST_F(ViewModelTest, MessageBoxShowsTitleAndText) {
  QString title, text;
  Soon([&] {
    QMessageBox* box = OpenDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    box->accept();
  });
  MessagePopup("Restore Error", "Unable to find Restore File");
  EXPECT_EQ(title, "Restore Error");
  EXPECT_EQ(text, "Unable to find Restore File");
}

TEST_F(ViewModelTest, FileDialogTellsExistingFromNewFilesAndCancel) {
  const QString dir = QDir::tempPath();
  const QString existing = dir + "/prbs_view_existing.cfg";
  const QString fresh = dir + "/prbs_view_new.cfg";
  QFile(existing).open(QIODevice::WriteOnly);
  QFile::remove(fresh);
  struct Case {
    int button;
    QString pick;  // empty: cancel
    int expected;
  } cases[] = {{VAL_LOAD_BUTTON, existing, VAL_EXISTING_FILE_SELECTED},
               {VAL_SAVE_BUTTON, fresh, VAL_NEW_FILE_SELECTED},
               {VAL_SAVE_BUTTON, "", VAL_NO_FILE_SELECTED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick.toStdString());
    QStringList filters;
    Soon([&] {
      QFileDialog* d = OpenDialog<QFileDialog>();
      ASSERT_NE(d, nullptr);
      filters = d->nameFilters();
      if (c.pick.isEmpty()) {
        d->reject();
        return;
      }
      d->selectFile(c.pick);
      static_cast<QDialog*>(d)->accept();  // as the dialog's own button does
    });
    char path[260] = "";
    const int result = FileSelectPopupEx(dir.toUtf8().constData(), "*.cfg", ".cfg", "Choose",
                                         c.button, 0, 1, path);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(QString(path), c.pick);
    EXPECT_TRUE(filters.first().contains("*.cfg"));
  }
  QFile::remove(existing);
}

TEST(PanelPlacement, KeepInsideMovesTheLeastThatFits) {
  const QRect screen(0, 0, 1280, 1024);
  struct Case {
    QPoint wanted;
    QSize size;
    QPoint placed;
  };
  const Case cases[] = {
      {{40, 440}, {632, 740}, {40, 284}},       // the debug panel on a 1024-pixel screen
      {{40, 100}, {632, 740}, {40, 100}},       // fits where asked
      {{900, 10}, {632, 300}, {648, 10}},       // beyond the right edge
      {{-50, -20}, {200, 100}, {0, 0}},         // beyond the top-left corner
      {{40, 440}, {1400, 1100}, {0, 0}},        // larger than the screen: top-left edges kept
      {{1300, 1100}, {100, 100}, {1180, 924}},  // wholly off the screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepInside(c.wanted, c.size, screen), c.placed)
        << c.wanted.x() << "," << c.wanted.y() << " " << c.size.width() << "x" << c.size.height();
  }
  // An available area that does not start at the origin (a panel bar on top, a second screen).
  EXPECT_EQ(KeepInside({40, 440}, {632, 740}, QRect(1920, 32, 1280, 992)), QPoint(1920, 284));
}

// The offscreen screen is smaller than the debug panel was placed for; every panel placed
// where it would run off the screen is kept inside the available area.
TEST_F(ViewModelTest, EveryPanelStaysInsideTheAvailableScreenArea) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  for (int panel : {panelMain, panelDebug, panelHelp, panelMore}) {
    SetPanelPos(panel, 440, 40);
    DisplayPanel(panel);
    QWidget* w = ViewWindow(panel);
    ASSERT_NE(w, nullptr);
    const QRect frame = w->frameGeometry();
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_GE(frame.left(), available.left());
    EXPECT_GE(frame.top(), available.top());
    if (frame.width() <= available.width()) {
      EXPECT_LE(frame.right(), available.right());
    }
    if (frame.height() <= available.height()) {
      EXPECT_LE(frame.bottom(), available.bottom());
    } else {
      EXPECT_EQ(frame.top(), available.top());
    }
    // Moved only as far as needed.
    if (frame.width() + 40 <= available.width()) {
      EXPECT_EQ(w->geometry().left(), 40);  // the panel position is its client area's
    }
  }
}

TEST_F(ViewModelTest, PanelTitlePositionAndActiveControlFollowTheModel) {
  DisplayPanel(panelMain);
  QWidget* w = ViewWindow(panelMain);
  QApplication::setActiveWindow(w);
  SetPanelAttribute(panelMain, ATTR_TITLE, "PRBS Generator ZORV20_C/D V1.3.0");
  EXPECT_EQ(w->windowTitle(), "PRBS Generator ZORV20_C/D V1.3.0");
  SetPanelPos(panelMain, 100, 40);
  EXPECT_EQ(w->geometry().top(), 100);
  // The panel position is its client area's, within the screen.
  EXPECT_EQ(w->geometry().left(), 40);
  // Placed past the screen's right edge: moved back just far enough to lie on it.
  SetPanelPos(panelMain, 100, 900);
  EXPECT_EQ(w->frameGeometry().right(),
            QGuiApplication::primaryScreen()->availableGeometry().right());

  SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY);
  EXPECT_TRUE(ViewWidget(panelMain, PANELMAIN_FREQUENCY)->hasFocus());
  // An operator typing in the slide's display keeps the focus there.
  QWidget* display = ViewDigitalDisplay(panelMain, PANELMAIN_FREQUENCY);
  display->setFocus();
  EXPECT_EQ(GetActiveCtrl(panelMain), PANELMAIN_FREQUENCY);
  SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY);
  EXPECT_TRUE(display->hasFocus());
  // The operator's own focus change is the model's active control.
  ViewWidget(panelMain, PANELMAIN_FREQUENCY_STEP)->setFocus();
  EXPECT_EQ(GetActiveCtrl(panelMain), PANELMAIN_FREQUENCY_STEP);
  EXPECT_TRUE(Events().empty());
}
