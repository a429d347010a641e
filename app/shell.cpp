// Start-up, the three exits and the secondary panels.
#include "app/shell.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/headless.h"
#include "app/instance.h"
#include "app/remote.h"
#include "core/runtime.h"
#include "panel/log.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "persist/settings.h"
#include "signal/drift.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "ui/qt/view.h"
#include "usb/bus_lines.h"
#include "usb/connection.h"
#include "usb/ft_driver.h"
#include "usb/ftdi_backend.h"

int waitingFlag = 0;
int morePanelShown = 0;
int helpPanelShown = 0;
int exitStatus = 0;

namespace {

constexpr const char* kSettingsFile = "settings.cfg";
constexpr int kSettingsEntries = 13;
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
  closeUsb();
  StopDriftAndWait(kDriftWaitMs);
  QuitUserInterface(0);
}

}  // namespace

int LoadAndPreparePanels() {
  const int resources[4] = {PANELMAIN, PANELDEBUG, PANELHELP, PANELMORE};
  int* handles[4] = {&panelMain, &panelDebug, &panelHelp, &panelMore};
  for (int i = 0; i < 4; ++i) {
    *handles[i] = LoadPanel(0, "main.uir", resources[i]);
    if (*handles[i] < 0) return -1;
  }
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
  if (r > 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Unable to Restore All Settings.  %d of %d Restored",
                  kSettingsEntries - r, kSettingsEntries);
    MessagePopup("Restore Error", text);
  } else if (r < 0) {
    MessagePopup("Restore Error", "Unable to find Restore File");
  }
  return r;
}

int app_main(int argc, char** argv) {
  InstallLogFormat();
  Options opts;
  if (int rc = ParseOptions(argc, argv, &opts); rc != 0) return rc;

  if (CmtNewLock("", 0, &busLock) != 0) return -1;

  // Headless, the program needs no display at all: no window is ever made.
  std::unique_ptr<QCoreApplication> app;
  if (opts.headless) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
      std::fputs("prbsgen: no display to open the window on (DISPLAY is not set)\n", stderr);
      return -1;
    }
    app = std::make_unique<QApplication>(argc, argv);
  }

  if (!AcquireInstanceLock("", opts.serial)) return RefuseSecondInstance();
  SetSerialFilter(opts.serial.c_str());

  std::unique_ptr<FtDriver> driver;
  if (opts.simulate) {
    driver = std::make_unique<sim::SimBoard>(opts.variant);
  } else {
    driver = MakeLibFtdiDriver();
  }
  SetFtDriver(driver.get());
  if (!opts.trace.empty() && !OpenFtTrace(opts.trace)) {
    std::fprintf(stderr, "prbsgen: cannot open the trace file %s\n", opts.trace.c_str());
  }

  RegisterAllCallbacks();
  InstallQtEventLoop();
  if (opts.headless) {
    InstallHeadlessPopups();
  } else {
    AttachQtView();
  }
  if (LoadAndPreparePanels() < 0) return -1;
  if (opts.headless) StartHeadlessTimers();
  std::unique_ptr<scpi::Server> remote;
  if (opts.scpi) {
    std::string error;
    remote = StartRemoteControl(opts.scpiAddress, &error);
    if (!remote) {
      std::fprintf(stderr, "prbsgen: %s\n", error.c_str());
      StopHeadlessTimers();
      return 1;
    }
  }
  // From here on a Ctrl+C or a logout leaves through File > Exit, even while the start-up
  // message box is still open (it is closed first, so nothing waits for the operator).
  InstallTerminationHandler([] {
    while (QWidget* modal = qobject_cast<QApplication*>(QCoreApplication::instance())
                                ? QApplication::activeModalWidget()
                                : nullptr) {
      if (!modal->close()) break;
    }
    file_exit(GetPanelMenuBar(panelMain), 0, nullptr, panelMain);
  });
  DisplayPanel(panelMain);
  SetCtrlAttribute(panelMain, PANELMAIN_VER, ATTR_TOOLTIP_TEXT, kBuildStamp);
  waitingFlag = 1;

  RestoreAtStartup();

  RunUserInterface();

  remote.reset();
  StopHeadlessTimers();
  DiscardPanel(panelMain);
  CloseFtTrace();
  SetFtDriver(nullptr);
  ReleaseInstanceLock();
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
  closeUsb();
  // Leaving without saving must not leave the drift worker running against panels and a
  // device that are about to go away, so this exit stops it too.
  StopDriftAndWait(kDriftWaitMs);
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
