// Start-up, the three exits and the secondary panels.
#pragma once

#include <string>

#include "core/version.h"  // kVersion

class InstanceLock;
struct WindowHooks;

extern const char* const kAppId;  // desktop entry, icon and metainfo name
extern int waitingFlag;           // 1 from start-up until the first board is opened
extern int morePanelShown;
extern int helpPanelShown;
extern int exitStatus;  // the program's exit status: 1 once an exit's save failed, else 0

// Back to the values the program starts with (tests call it between cases).
void ResetShellState();

// The window side's entry points while the program has a window; null when headless.
const WindowHooks* WindowSide();

// The whole program: returns the process exit status.
int app_main(int argc, char** argv);
// Registers every callback of the panels by name (before LoadPanel).
void RegisterAllCallbacks();
// Loads the four panels and fills them as start-up does (steps 4 to 9); < 0 on failure. From
// then on the message log's shown copy is the debug panel's and notices are pop-ups.
int LoadAndPreparePanels();
// Why a main-panel control is dimmed (external clock, outputs muted, clock output off), or
// empty: the status line's dim reasons, set by LoadAndPreparePanels.
std::string WhyDimmed(int panel, int control);
// Restores settings.cfg and tells the operator when that failed; returns RestoreSettings' result.
int RestoreAtStartup();
// What a second instance does: the notice on standard output, a 2 s pause; returns 1.
int RefuseSecondInstance();
// Takes the per-user instance guard in *dir (the private runtime folder). 0 when taken; else
// the exit status after telling why: a running instance (asked to bring its window forward)
// or a guard that cannot be taken (the program does not start unguarded).
// With a serial number, serialLock holds that board's own guard.
int TakeInstanceGuard(InstanceLock* lock, InstanceLock* serialLock, const std::string& serial,
                      std::string* dir);
// The socket a running instance (for that serial number, or for any board) listens on.
std::string RaiseSocketPath(const std::string& dir, const std::string& serial);
int RefuseUnguardedStart(const std::string& why);
// What SIGUSR1 does: the trace file is opened again (after a log rotation moved it away);
// when that fails the program says so and runs on without a trace.
void ReopenTraceOnSignal();

int ExitAll(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void file_exit(int menuBar, int menuItem, void* callbackData, int panel);
void file_quit(int menuBar, int menuItem, void* callbackData, int panel);
int quitpanel(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
void open_more_panel_menu(int menuBar, int menuItem, void* callbackData, int panel);
void open_help_panel(int menuBar, int menuItem, void* callbackData, int panel);
int HELP_F1(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The Help panel's User Guide button: the guide (HTML) in the desktop's browser.
int open_user_guide(int panel, int control, int event, void* callbackData, int eventData1,
                    int eventData2);
// The user guide's page: beside the program (a build folder's guide/guide.html), else where the
// package installs it; empty when neither exists.
std::string UserGuidePath();
// Opens a URL in the desktop's browser; set by app_main from the window side (tests set
// their own). Returns false when nothing could open it.
void SetUrlOpener(bool (*open)(const std::string& url));
