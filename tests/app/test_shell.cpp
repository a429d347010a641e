// Start-up state, the three exits, the secondary panels, the start-up restore messages, the
// single-instance lock and the message-log gate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/instance.h"
#include "support/board_fixture.h"
#include "support/captured_log.h"
#include "persist/settings.h"
#include "support/file_text.h"

namespace fs = std::filesystem;

namespace {

// Runs the test inside its own empty working folder, as the program runs in its own.
class ShellTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("prbs-shell-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    PopupHandler popups;
    popups.message = [this](const std::string& title, const std::string& text) {
      popups_.push_back(title + "|" + text);
    };
    SetPopupHandler(popups);
  }
  void TearDown() override {
    ResumeTimerCallbacks();
    fs::current_path(old_);
    fs::remove_all(dir_);
    BoardTest::TearDown();
  }

  // Runs the event loop until something calls QuitUserInterface; fn runs inside it.
  static void RunLoopWith(std::function<void()> fn) {
    QTimer::singleShot(0, [fn] { fn(); });
    QTimer guard;  // a broken exit must not hang the suite
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QuitUserInterface(-99); });
    guard.start(10000);
    EXPECT_EQ(RunUserInterface(), 0) << "the exit did not end the event loop";
  }

  fs::path old_, dir_;
  std::vector<std::string> popups_;
};

TEST_F(ShellTest, StartupFillsPinRingTitleAndVersion) {
  int count = 0;
  ASSERT_EQ(GetNumListItems(panelDebug, PANELDEBUG_PINS_COLLECTION, &count), 0);
  EXPECT_EQ(count, 16);
  std::string first, last;
  int firstValue = -1, lastValue = -1;
  GetLabelFromIndex(panelDebug, PANELDEBUG_PINS_COLLECTION, 0, &first);
  GetValueFromIndex(panelDebug, PANELDEBUG_PINS_COLLECTION, 0, &firstValue);
  GetLabelFromIndex(panelDebug, PANELDEBUG_PINS_COLLECTION, 15, &last);
  GetValueFromIndex(panelDebug, PANELDEBUG_PINS_COLLECTION, 15, &lastValue);
  EXPECT_EQ(first, "SCK");
  EXPECT_EQ(firstValue, 0);
  EXPECT_EQ(last, "VBUS");
  EXPECT_EQ(lastValue, 15);

  std::string title, ver;
  GetPanelAttribute(panelMain, ATTR_TITLE, &title);
  GetCtrlVal(panelMain, PANELMAIN_VER, &ver);
  EXPECT_EQ(title, "PRBS Generator ZORV20_C/D V1.3.0");
  EXPECT_EQ(ver, "V 1.3.0");
}

struct ExitCase {
  const char* name;
  void (*run)();
  bool saves;
};

class ExitTest : public ShellTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, EachExitTakesItsStepsAndStopsARunningDrift) {
  const ExitCase& c = GetParam();
  { std::ofstream("settings.cfg") << "old contents\n"; }
  OpenBoard();
  ASSERT_NE(BusHandle(), kNoDevice);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 12.5);
  // The drift swings the "PRBS" phase channel well away from its control's value.
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 1.5f);
  CallCtrlCallback(panelMain, PANELMAIN_PHASE_SHIFT, EVENT_COMMIT);
  const int restingCode = board().Dac().Code(0);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_TARGET, 0);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_VALUE, 0.2f);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_STEPS, 3);
  ShowLog();
  ASSERT_EQ(OperatorClick(panelMore, PANELMORE_PRBS_DRIFT), 0);
  ASSERT_GT(DriftWorkerId(), 0);
  const int worker = DriftWorkerId();

  RunLoopWith(c.run);

  // Every exit, the one without saving included, leaves no worker behind to use the device
  // or the panels after they are gone.
  EXPECT_FALSE(DriftRunning());
  EXPECT_FALSE(ThreadPoolFunctionRunning(worker));
  // The worker put its channel back while the board was still open: the phase is the
  // control's, and no write went to a closed device.
  EXPECT_EQ(board().Dac().Code(0), restingCode);
  EXPECT_EQ(Log().find("Wrong number of bytes sent"), std::string::npos) << Log();

  EXPECT_TRUE(TimerCallbacksSuspended());
  EXPECT_EQ(BusHandle(), kNoDevice);
  EXPECT_EQ(OpenedHandle(), kNoDevice);
  const std::string saved = ReadFile("settings.cfg");
  if (c.saves) {
    EXPECT_NE(saved.find("FREQUENCY 12.5000"), std::string::npos) << saved;
  } else {
    EXPECT_EQ(saved, "old contents\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Exits, ExitTest,
    ::testing::Values(
        ExitCase{"ExitAll",
                 [] { ExitAll(panelMain, PANELMAIN_CMDEXIT, EVENT_COMMIT, nullptr, 0, 0); }, true},
        ExitCase{"file_exit", [] { file_exit(GetPanelMenuBar(panelMain), 0, nullptr, panelMain); },
                 true},
        ExitCase{"file_quit", [] { file_quit(GetPanelMenuBar(panelMain), 0, nullptr, panelMain); },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, FailedExitSaveIsReportedAndEndsWithNonZeroStatus) {
  { std::ofstream("settings.cfg") << "kept\n"; }
  fs::permissions("settings.cfg", fs::perms::owner_read | fs::perms::group_read);
  CapturedLog log;
  RunLoopWith([] { file_exit(GetPanelMenuBar(panelMain), 0, nullptr, panelMain); });
  EXPECT_EQ(exitStatus, 1);
  EXPECT_EQ(ReadFile("settings.cfg"), "kept\n");
  const std::string expected = "prbsgen.log|" + std::to_string(QtCriticalMsg) +
                               "|settings not saved at exit to settings.cfg: the file is read-only";
  EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), expected), log.lines().end());

  // A save that works leaves the status alone.
  exitStatus = 0;
  fs::remove("settings.cfg");
  RunLoopWith([] { file_exit(GetPanelMenuBar(panelMain), 0, nullptr, panelMain); });
  EXPECT_EQ(exitStatus, 0);
  EXPECT_TRUE(fs::exists("settings.cfg"));
}

TEST_F(ShellTest, ExitAllActsOnCommitOnly) {
  OpenBoard();
  ExitAll(panelMain, PANELMAIN_CMDEXIT, EVENT_VAL_CHANGED, nullptr, 0, 0);
  EXPECT_FALSE(TimerCallbacksSuspended());
  EXPECT_NE(BusHandle(), kNoDevice);
  EXPECT_FALSE(fs::exists("settings.cfg"));
}

TEST_F(ShellTest, ExitWithoutDriftEverStartedDoesNotWait) {
  ASSERT_EQ(DriftWorkerId(), -1);
  const double before = Timer();
  RunLoopWith([] { file_exit(0, 0, nullptr, panelMain); });
  // Only the fixed 0.1 s pause after saving; no wait for a worker.
  EXPECT_NEAR(Timer() - before, 0.1, 1e-9);
}

TEST_F(ShellTest, SecondaryPanelsAreShownOnceAndClosedByTheirButton) {
  DisplayPanel(panelMain);
  open_more_panel_menu(0, 0, nullptr, panelMain);
  open_more_panel_menu(0, 0, nullptr, panelMain);
  EXPECT_TRUE(PanelVisible(panelMore));
  EXPECT_EQ(morePanelShown, 1);
  SetCtrlVal(panelMore, PANELMORE_END_FREQ, 7.5);

  quitpanel(panelMore, PANELMORE_QUITPANELMORE, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_FALSE(PanelVisible(panelMore));
  EXPECT_EQ(morePanelShown, 0);
  double endFreq = 0;
  GetCtrlVal(panelMore, PANELMORE_END_FREQ, &endFreq);
  EXPECT_EQ(endFreq, 7.5) << "a hidden panel keeps its values";

  open_more_panel_menu(0, 0, nullptr, panelMain);
  EXPECT_TRUE(PanelVisible(panelMore));

  // The help panel always shows the program's version, whatever the resource says.
  SetCtrlVal(panelHelp, PANELHELP_TEXTMSG_VER, "Version 9.9.9");
  HELP_F1(panelMain, PANELMAIN_HELP_BUTTON_F1, EVENT_COMMIT, nullptr, 0, 0);
  std::string ver;
  GetCtrlVal(panelHelp, PANELHELP_TEXTMSG_VER, &ver);
  EXPECT_EQ(ver, "Version 1.3.0");
  EXPECT_EQ(helpPanelShown, 1);
  quitpanel(panelHelp, PANELHELP_QUITPANELHELP, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(helpPanelShown, 0);
  open_help_panel(0, 0, nullptr, panelMain);
  EXPECT_EQ(helpPanelShown, 1);

  // Closing the debug panel also closes the message log's gate.
  debugPanelShown = 1;
  DisplayPanel(panelDebug);
  quitpanel(panelDebug, PANELDEBUG_QUITPANELDEBUG, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(debugPanelShown.load(), 0);
  EXPECT_FALSE(PanelVisible(panelDebug));

  // A call from the main panel, or any event but commit, does nothing.
  quitpanel(panelMain, PANELMAIN_CMDEXIT, EVENT_COMMIT, nullptr, 0, 0);
  quitpanel(panelHelp, PANELHELP_QUITPANELHELP, EVENT_VAL_CHANGED, nullptr, 0, 0);
  EXPECT_TRUE(PanelVisible(panelMain));
  EXPECT_EQ(helpPanelShown, 1);
}

TEST_F(ShellTest, StartupRestoreReportsWhatWasNotRestored) {
  struct Case {
    const char* file;  // nullptr: no settings.cfg at all
    int result;
    const char* popup;  // "" for none
  } cases[] = {
      {nullptr, -1, "Restore Error|Unable to find Restore File"},
      {"ZORV_KELDOR_C/D V1.3.0\nFREQUENCY 11.0000\nB_DIVIDER 0\nOUT_A_POWER 7\n"
       "OUT_B_POWER 7\nCLOCKOUT_MUTE 1\nPHASE_SHIFT 2.700\nDATA_AMPLITUDE 2.900\n"
       "PHASE_SHIFT_DEL 2.700\nDATA_AMPLITUDE_DEL 2.900\nDIVIDER_4726 16\nALL_ENABLE 1\n"
       "EXTERNAL_FS 0\n",
       2, "Restore Error|Unable to Restore All Settings.  11 of 13 Restored"},
  };
  for (const Case& c : cases) {
    popups_.clear();
    fs::remove("settings.cfg");
    if (c.file) std::ofstream("settings.cfg") << c.file;
    EXPECT_EQ(RestoreAtStartup(), c.result);
    ASSERT_EQ(popups_.size(), 1u);
    EXPECT_EQ(popups_[0], c.popup);
  }

  // A complete file restores silently.
  ASSERT_EQ(SaveSettings("settings.cfg"), 1);
  popups_.clear();
  EXPECT_EQ(RestoreAtStartup(), 0);
  EXPECT_TRUE(popups_.empty());
}

TEST_F(ShellTest, SecondInstanceIsTurnedAwayAfterTheNotice) {
  const std::string lock = (dir_ / "instance.lock").string();
  InstanceLock first, second;
  std::string error;
  ASSERT_EQ(first.Acquire(lock, &error), InstanceLock::Result::kTaken) << error;
  // The kernel lock belongs to the open file, so a second open in this process sees it held
  // exactly as a second process would.
  ASSERT_EQ(second.Acquire(lock, &error), InstanceLock::Result::kHeld);

  const double before = Timer();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RefuseSecondInstance(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Program Already Running\nMultiple Instances are Disallowed\n");
  EXPECT_NEAR(Timer() - before, 2.0, 1e-9);

  first.Release();
  EXPECT_EQ(second.Acquire(lock, &error), InstanceLock::Result::kTaken)
      << "a released (or crashed) instance must not block";
}

// Every message also reaches Qt's logging, whether the debug panel is shown or not, one
// message per line, and with a time stamp in the program's format.
TEST_F(ShellTest, EveryMessageGoesToQtLoggingLineByLine) {
  const std::string info = "prbsgen.log|" + std::to_string(QtInfoMsg) + "|";
  {
    CapturedLog log;
    DbugPrintf("written while hidden\n");
    DbugPrintf("one ");
    DbugPrintf("line\n");
    ShowLog();
    DbugPrintf("two\nlines\n");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{info + "written while hidden", info + "one line",
                                        info + "two", info + "lines"}));
  }
  InstallLogFormat();
  const QString formatted =
      qFormatLogMessage(QtInfoMsg, QMessageLogContext(nullptr, 0, nullptr, "prbsgen.log"), "text");
  qSetMessagePattern(QString());  // back to Qt's own format
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} prbsgen\.log: text$)")
                  .match(formatted)
                  .hasMatch())
      << formatted.toStdString();
}

TEST_F(ShellTest, MessageLogKeepsOnlyWhatIsWrittenWhileShown) {
  DbugPrintf("lost while hidden\n");
  ShowLog();
  EXPECT_EQ(Log(), "") << "a message written while hidden is never shown";
  DbugPrintf("one ");
  DbugPrintf("line\n");
  std::snprintf(dbgMsg, kDbgMsgSize, "R%03d:%04x  ", 112, 0x5a5a);
  DbugOut();
  EXPECT_EQ(Log(), "one line\nR112:5a5a  ");
}

}  // namespace
