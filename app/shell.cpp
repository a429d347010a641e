// Start-up, the three exits and the secondary panels.
#include "app/shell.h"

#include <QCoreApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/debug_panel.h"
#include "app/device_watch.h"
#include "app/headless.h"
#include "app/instance.h"
#include "app/load_mdns.h"
#include "app/load_vxi11.h"
#include "remote/vxi11_module.h"
#include "app/notices.h"
#include "app/supervisor.h"
#include "app/web_module.h"
#include "app/window_module.h"
#include "remote/dispatcher.h"
#include "remote/interfaces.h"
#include "remote/mdns.h"
#include "remote/start.h"
#include "app/workdir.h"
#include "core/runtime.h"
#include "core/log.h"
#include "history/csv_sink.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/status.h"
#include "panel/uir.h"
#include "persist/settings.h"
#include "signal/drift.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "panel/qt_event_loop.h"
#include "usb/bus_lines.h"
#include "usb/connection.h"
#include "usb/ft_driver.h"
#include "usb/ftdi_backend.h"

const char* const kAppId = "org.prbsgen.prbsgen";
int waitingFlag = 0;
int morePanelShown = 0;
int helpPanelShown = 0;
int exitStatus = 0;

void ResetShellState() {
  waitingFlag = 0;
  morePanelShown = 0;
  helpPanelShown = 0;
  exitStatus = 0;
}

namespace {

// The web page's port under mDNS: its LXI identification (_lxi._tcp) and the page itself
// (_http._tcp), as the web module registered it; withdrawn (port 0) before it stops.
void AnnounceWebPage(bool on) {
  for (const scpi::InterfaceEntry& e : scpi::Interfaces()) {
    if (e.name != "http") continue;
    const int port = on ? static_cast<int>(e.port) : 0;
    SetMdnsService(MdnsService::kLxi, e.address, port);
    SetMdnsService(MdnsService::kHttp, e.address, port);
  }
}

constexpr const char* kSettingsFile = "settings.cfg";
constexpr int kDriftWaitMs = 1000;
// Build stamp shown as the tooltip of the version text: "Nov 12 2024 16:02:18".
constexpr const char* kBuildStamp = __DATE__ " " __TIME__;

std::string StartupTitle() {
  return std::string("PRBS Generator ZORV20_C/D") + " V" + kVersion;
}

// The exits that keep the settings: ExitAll and file_exit. A save that fails is not passed
// over: it is told on standard error and in the system log, and the program ends with a
// non-zero status.
void ExitSaving() {
  SuspendTimerCallbacks();
  std::string why;
  if (SaveSettings(kSettingsFile, &why) == 0) {
    LogSystemError("settings not saved at exit to %s: %s", kSettingsFile, why.c_str());
    exitStatus = 1;
  }
  Delay(0.1);
  // The drift is stopped while the board is still open: the worker's last act puts its phase
  // channel back to the control's value, which needs the device.
  StopDriftAndWait(kDriftWaitMs);
  closeUsb();
  QuitUserInterface(0);
}

}  // namespace

namespace {

bool InArray(int arrayId, int panel, int control) {
  const int array = GetCtrlArrayFromResourceID(panel, arrayId);
  int n = 0;
  if (array <= 0 || GetNumCtrlArrayItems(array, &n) < 0) return false;
  for (int i = 0; i < n; ++i) {
    int p = 0, c = 0;
    if (GetCtrlArrayItem(array, i, &p, &c) == 0 && p == panel && c == control) return true;
  }
  return false;
}

int MainInt(int control) {
  int v = 0;
  GetCtrlVal(panelMain, control, &v);
  return v;
}

}  // namespace

std::string WhyDimmed(int panel, int control) {
  if (panel != panelMain) return "";
  const bool clockIn = InArray(CLK_IN, panel, control);
  const bool clockOut = InArray(CLK_OUT, panel, control);
  if (!clockIn && !clockOut) return "";
  // The order the outputs' switches take effect in: an external clock mutes everything.
  if (MainInt(PANELMAIN_EXTERNAL_FS) == 1) {
    return "external clock: the board runs on the clock at its input";
  }
  if (MainInt(PANELMAIN_ALL_ENABLE) == 0) return "outputs muted (PRBS Muted)";
  if (clockOut && MainInt(PANELMAIN_CLOCKOUT_MUTE) == 1) return "clock output switched OFF";
  return "";
}

int LoadAndPreparePanels() {
  if (LoadPanels() < 0) return -1;
  SetDimReasonSource(WhyDimmed);
  // The panels are the operator's: the levels below them log and give notices through core,
  // and from here on those reach the debug panel's log and the pop-ups.
  InstallDebugPanelLog();
  InstallPanelNotices();
  for (int bit = 0; bit < kBusLineCount; ++bit) {
    InsertListItem(panelDebug, PANELDEBUG_PINS_COLLECTION, -1, kLineNames[bit], bit);
  }
  SetPanelAttribute(panelMain, ATTR_TITLE, StartupTitle().c_str());
  SetCtrlVal(panelMain, PANELMAIN_VER, (std::string("V ") + kVersion).c_str());
  return 0;
}

int RefuseSecondInstance() {
  std::fputs("Program Already Running\nMultiple Instances are Disallowed\n", stdout);
  std::fflush(stdout);
  Delay(2.0);
  return 1;
}

int RestoreAtStartup() {
  const int r = RestoreSettings(kSettingsFile);
  ReportRestore(r);
  return r;
}

namespace {

// The window side when the program has a window, else null.
const WindowHooks* gWindow = nullptr;

// Leaves the start when the command line asks for it (--help, --version, a mistake).
bool HandleCommandLine(const CommandLine& cl, int* exitStatus) {
  if (cl.run) return false;
  std::fputs(cl.message.c_str(), cl.exitStatus == 0 ? stdout : stderr);
  *exitStatus = cl.exitStatus;
  return true;
}

}  // namespace

const WindowHooks* WindowSide() {
  return gWindow;
}

namespace {
std::string gTracePath;    // the trace file named on the command line, absolute
std::string gHistoryPath;  // the history file named on the command line, absolute

// A log rotation may move the history file away as it does the trace.
void ReopenHistoryFile() {
  if (gHistoryPath.empty()) return;
  std::string why;
  if (history::Recorder().OpenCsv(gHistoryPath, history::kCsvLimitDefault, &why)) {
    qCInfo(lcPrbs, "SIGUSR1: history file opened again");
  } else {
    qCWarning(lcPrbs, "SIGUSR1: cannot open the history file again (%s)", why.c_str());
  }
}
}  // namespace

void ReopenTraceOnSignal() {
  ReopenHistoryFile();
  if (gTracePath.empty()) {
    qCInfo(lcPrbs, "SIGUSR1: no trace file was named; nothing to open again");
    return;
  }
  std::string why;
  bool ok = ReopenFtTrace(&why);
  // A trace that could not be opened at start is tried afresh.
  if (!ok && why.empty()) ok = OpenFtTrace(gTracePath, &why);
  if (ok) {
    qCInfo(lcPrbs, "SIGUSR1: trace file opened again");
  } else {
    qCWarning(lcPrbs, "SIGUSR1: cannot open the trace file again (%s); running without a trace",
              why.c_str());
  }
}

int RefuseUnguardedStart(const std::string& why) {
  std::fprintf(stderr,
               "prbsgen: cannot make sure no other instance drives the board: %s\n"
               "prbsgen: not starting.\n",
               why.c_str());
  return 1;
}

std::string RaiseSocketPath(const std::string& dir, const std::string& serial) {
  return dir + (serial.empty() ? "/prbsgen.socket" : "/prbsgen-" + serial + ".socket");
}

int TakeInstanceGuard(InstanceLock* lock, InstanceLock* serialLock, const std::string& serial,
                      std::string* dir) {
  std::string error;
  *dir = InstanceDir(&error);
  if (dir->empty()) return RefuseUnguardedStart(error);
  // With a serial number the guard is that board's: instances for different boards run side
  // by side (they share the common lock), while one for any board takes the common lock whole.
  InstanceLock::Result r = lock->Acquire(*dir + "/prbsgen.lock", &error, !serial.empty());
  if (r == InstanceLock::Result::kTaken && !serial.empty()) {
    r = serialLock->Acquire(*dir + "/prbsgen-" + serial + ".lock", &error);
  }
  switch (r) {
    case InstanceLock::Result::kTaken:
      return 0;
    case InstanceLock::Result::kHeld:
      AskToRaise(RaiseSocketPath(*dir, serial));
      return RefuseSecondInstance();
    case InstanceLock::Result::kFailed:
      break;
  }
  return RefuseUnguardedStart(error);
}

int app_main(int argc, char** argv) {
  InstallLogFormat();
  const CommandLine cl = ParseCommandLine(argc, argv);
  if (int status = 0; HandleCommandLine(cl, &status)) return status;
  const Options& opts = cl.opts;
  SetVerboseLog(opts.verbose);
  if (opts.headless && !opts.scpi) {
    std::fputs(
        "prbsgen: warning: --headless without --scpi: nothing can control the program; it runs "
        "on its saved settings until it is stopped (Ctrl+C, SIGTERM).\n",
        stderr);
  }
  SetWantedBoard(opts.serial, opts.simulate);

  if (CmtNewLock("", 0, &busLock) != 0) return 1;

  QCoreApplication::setApplicationName("prbsgen");
  QCoreApplication::setApplicationVersion(kVersion);
  // Headless, the program needs no display at all: no window is ever made, and the window
  // module (the view, with Qt Widgets and Gui) is never loaded.
  std::unique_ptr<QCoreApplication> app;
  const WindowHooks* window = nullptr;
  if (opts.headless) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    std::string error;
    window = LoadWindowModule(&error);
    if (!window) {
      std::fprintf(stderr, "prbsgen: %s\nprbsgen: --headless runs without it.\n", error.c_str());
      return 1;
    }
    app.reset(window->makeApplication(argc, argv, kAppId));
  }
  // Qt took the user's locale for everything (setlocale(LC_ALL, "")). Numbers are read and
  // written as text for machines (SCPI, the trace, settings and register files, the log), and
  // those must not turn 1.5 into 1 or 2,85 under a decimal-comma locale: the C library's
  // numbers stay in the C locale. The panels format their numbers themselves.
  std::setlocale(LC_NUMERIC, "C");
  gWindow = window;
  if (window) SetUrlOpener(window->openUrl);

  InstanceLock lock, serialLock;
  std::string instanceDir;
  if (int rc = TakeInstanceGuard(&lock, &serialLock, opts.serial, &instanceDir); rc != 0) {
    return rc;
  }
  SetSerialFilter(opts.serial.c_str());

  // File names given on the command line are the operator's, from where the program started.
  const std::string tracePath =
      opts.trace.empty() ? "" : std::filesystem::absolute(opts.trace).lexically_normal().string();
  const std::string historyPath =
      opts.history.empty() ? ""
                           : std::filesystem::absolute(opts.history).lexically_normal().string();
  const WorkDir workDir = ChooseWorkDir(WorkDirInputs::FromProcess(opts.workdir));
  if (std::string error; !EnterWorkDir(workDir, &error)) {
    std::fprintf(stderr, "prbsgen: %s\n", error.c_str());
    return 1;
  }
  qCInfo(lcPrbs, "working folder %s (%s); settings file %s/%s", workDir.path.c_str(),
         workDir.reason.c_str(), workDir.path.c_str(), kSettingsFile);

  std::unique_ptr<FtDriver> driver;
  if (opts.simulate) {
    // The simulated bridge takes the time a real one takes, so that the drift's pace, its
    // processor use and the trace's growth are those of the hardware.
    auto board = std::make_unique<sim::SimBoard>(opts.variant);
    board->SetUsbTiming(true);
    driver = std::move(board);
  } else {
    driver = MakeLibFtdiDriver();
  }
  SetFtDriver(driver.get());
  // The trace is opened without blocking (a FIFO nobody reads is refused, not waited on), and
  // a trace that cannot be had never keeps the program from running.
  gTracePath = tracePath;
  if (std::string why; !tracePath.empty() && !OpenFtTrace(tracePath, &why)) {
    qCWarning(lcPrbs, "cannot open the trace file %s (%s); running without a trace",
              tracePath.c_str(), why.c_str());
  }
  gHistoryPath = historyPath;
  if (std::string why; !historyPath.empty() &&
                       !history::Recorder().OpenCsv(historyPath, history::kCsvLimitDefault, &why)) {
    std::fprintf(stderr, "prbsgen: cannot open the history file %s: %s\n", historyPath.c_str(),
                 why.c_str());
  }

  RegisterAllCallbacks();
  InstallQtEventLoop();
  if (opts.headless) {
    InstallHeadlessPopups();
  } else {
    window->attachView();
  }
  if (LoadAndPreparePanels() < 0) return 1;
  if (opts.headless) StartHeadlessTimers();
  std::unique_ptr<scpi::Server> remote;
  if (opts.scpi) {
    std::string error;
    remote = StartRemoteControl(opts.scpiAddress, opts.scpiIdle, &error);
    if (!remote) {
      std::fprintf(stderr, "prbsgen: %s\n", error.c_str());
      StopHeadlessTimers();
      return 1;
    }
  }
  // The status line's REMOTE indication counts the clients of every interface that keeps a
  // session: raw-socket connections and VXI-11 links.
  SetRemoteClientSource([] { return scpi::ConnectedSessions(); });
  std::unique_ptr<Vxi11Running> vxi11;
  if (opts.vxi11) {
    std::string error;
    vxi11 = StartVxi11({opts.vxi11Address, opts.scpiIdle, opts.serial, ""}, &error);
    if (!vxi11) {
      std::fprintf(stderr, "prbsgen: %s\n", error.c_str());
      StopHeadlessTimers();
      return 1;
    }
  }
  // The web page: its module (and the HTTP library) is loaded only when it is asked for.
  const WebHooks* web = nullptr;
  if (opts.http) {
    std::string error;
    web = LoadWebModule(&error);
    if (web && !web->start(opts.httpAddress, opts.httpPasswordFile, &error)) web = nullptr;
    if (!web) {
      std::fprintf(stderr, "prbsgen: %s\n", error.c_str());
      remote.reset();
      StopHeadlessTimers();
      return 1;
    }
    AnnounceWebPage(true);
  }
  // A later start asks through this socket for the main window to come to the front.
  std::unique_ptr<RaiseListener> raiseServer;
  if (!opts.headless) {
    std::string error;
    raiseServer = ListenForRaise(
        RaiseSocketPath(instanceDir, opts.serial),
        [] {
          qCInfo(lcPrbs, "another start was refused; main window brought to the front");
          gWindow->bringToFront(panelMain);
        },
        &error);
    if (!raiseServer) std::fprintf(stderr, "prbsgen: %s\n", error.c_str());
  }
  // From here on a Ctrl+C or a logout leaves through File > Exit, even while the start-up
  // message box is still open (it is closed first, so nothing waits for the operator).
  // SIGUSR1 opens the trace file again, for a log rotation that moved it away.
  InstallSignalHandlers(
      [] {
        if (gWindow) gWindow->closeModals();
        file_exit(GetPanelMenuBar(panelMain), 0, nullptr, panelMain);
      },
      ReopenTraceOnSignal);
  DisplayPanel(panelMain);
  SetCtrlAttribute(panelMain, PANELMAIN_VER, ATTR_TOOLTIP_TEXT, kBuildStamp);
  waitingFlag = 1;

  RestoreAtStartup();

  // The supervisor looks for the board at once rather than at its first tick: headless straight
  // away, with a window once the window has been drawn (a bring-up holds the user-interface
  // thread through its mandated waits, which must not leave the new window blank). Real
  // hardware is looked for again whenever a USB device appears.
  if (opts.headless) {
    QTimer::singleShot(0, [] { LookForBoard(); });
  } else {
    window->callAfterFirstPaint(panelMain, LookForBoard);
  }
  // After that first look (queued above), so the first announcement names the board.
  std::unique_ptr<MdnsRunning> mdns;
  if (opts.mdns) {
    if (remote) AnnounceRemoteControl(opts.scpiAddress, remote->Port());
    QTimer::singleShot(0, [&mdns] {
      std::string error;
      mdns = StartMdns(&error);
      if (!mdns) std::fprintf(stderr, "prbsgen: mDNS is off: %s\n", error.c_str());
    });
  }
  std::unique_ptr<DeviceWatch> deviceWatch;
  if (!opts.simulate) deviceWatch = std::make_unique<DeviceWatch>([] { LookForBoard(); });

  RunUserInterface();

  deviceWatch.reset();

  SetRemoteClientSource(nullptr);
  mdns.reset();  // the services are withdrawn before their ports close
  // The VXI-11 registration with the portmapper goes too.
  vxi11.reset();
  if (web) {
    AnnounceWebPage(false);
    web->stop();
  }
  remote.reset();
  StopHeadlessTimers();
  DiscardPanel(panelMain);
  CloseFtTrace();
  history::Recorder().CloseCsv();
  SetFtDriver(nullptr);
  gWindow = nullptr;
  return exitStatus;
}

int ExitAll(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) ExitSaving();
  return 0;
}

void file_exit(int, int, void*, int) {
  ExitSaving();
}

void file_quit(int, int, void*, int) {
  SuspendTimerCallbacks();
  // Leaving without saving must not leave the drift worker running against panels and a
  // device that are about to go away, so this exit stops it too, before the board is closed
  // (the worker puts its channel back on the way out).
  StopDriftAndWait(kDriftWaitMs);
  closeUsb();
  QuitUserInterface(0);
}

int quitpanel(int panel, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  if (panel == panelHelp) {
    HidePanel(panelHelp);
    helpPanelShown = 0;
  } else if (panel == panelMore) {
    HidePanel(panelMore);
    morePanelShown = 0;
  } else if (panel == panelDebug) {
    HidePanel(panelDebug);
    debugPanelShown = 0;
  }
  return 0;
}

void open_more_panel_menu(int, int, void*, int) {
  if (morePanelShown == 0) {
    DisplayPanel(panelMore);
    morePanelShown = 1;
  }
}

namespace {
void ShowHelp() {
  if (helpPanelShown != 0) return;
  SetCtrlVal(panelHelp, PANELHELP_TEXTMSG_VER, (std::string("Version ") + kVersion).c_str());
  DisplayPanel(panelHelp);
  helpPanelShown = 1;
}
}  // namespace

void open_help_panel(int, int, void*, int) {
  ShowHelp();
}

int HELP_F1(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) ShowHelp();
  return 0;
}

namespace {
bool (*gUrlOpener)(const std::string&) = nullptr;
}  // namespace

void SetUrlOpener(bool (*open)(const std::string& url)) {
  gUrlOpener = open;
}

std::string UserGuidePath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::filesystem::path> candidates;
  if (!ec) candidates.push_back(self.parent_path() / "guide" / "guide.html");
  candidates.push_back(std::filesystem::path(PRBS_DOC_DIR) / "guide.html");
  for (const auto& p : candidates) {
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  return "";
}

int open_user_guide(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  const std::string path = UserGuidePath();
  if (path.empty()) {
    MessagePopup("User Guide", ("The user guide is not installed (" + std::string(PRBS_DOC_DIR) +
                                "/guide.html); its text is docs/guide.md in the sources.")
                                   .c_str());
    return 0;
  }
  if (!gUrlOpener || !gUrlOpener("file://" + path)) {
    MessagePopup("User Guide",
                 ("No web browser could be started; the guide is " + path + ".").c_str());
  }
  return 0;
}
