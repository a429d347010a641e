// The periodic supervisor. Nobody opens the board by hand: every half second this tick checks
// that the open board still answers and still holds its synthesizer configuration, finds and
// brings up a board when none answers, and watches the synthesizer's lock. Besides the tick, a
// look for the board is made at start-up and whenever a USB device appears, so a board is
// found at once rather than at the next tick. Unplugging,
// re-plugging or a board that lost its configuration therefore need no operator action.
#include "app/supervisor.h"

#include <string>

#include "app/shell.h"
#include "board/bringup.h"
#include "clock/entry.h"
#include "core/log.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/typed_ctrl.h"
#include "panel/uir.h"
#include "remote/mdns.h"
#include "remote/counters.h"
#include "spi/lmx2820.h"
#include "usb/connection.h"

int tickCounter = 0;

namespace {

constexpr LogModule kLog("supervisor");

constexpr int kPresenceSpacing = 2;  // ticks between two board-marker checks

bool gHintShown = false;    // the no-board hint is on the main panel
bool gHintLogged = false;   // and was written to the log (standard error), once a run
std::string gWantedSerial;  // --serial: the one board to drive; empty for any
bool gSimulated = false;

// A dark lamp and "Init USB..." alone do not tell "no board found" from "broken": while no
// board is found the main panel says so, with what is looked for and the usual causes.
std::string NoBoardHint() {
  // A serial number that matches none of the boards attached: said first, with the simulated
  // boards' own numbers when simulating (a --serial from a service file, say).
  if (!gWantedSerial.empty()) {
    std::string s = "No board with serial number " + gWantedSerial + " was found";
    if (gSimulated) {
      return s +
             ". The simulated boards are SN0031 (--simulate, --simulate=C) and SN0032 "
             "(--simulate=D).\nStart without --serial, or with one of those.";
    }
    return s +
           ": --serial drives only the board with that number (as *IDN? shows it).\n"
           "Is that board plugged in and powered? prbsgen looks for a USB bridge "
           "described as " +
           AcceptedDescriptions() + ".";
  }
  return "No board found. prbsgen looks for a USB bridge described as\n" + AcceptedDescriptions() +
         ".\nIs the board plugged in and powered? If it is, this user may have no access to it: "
         "install the udev rule " +
         kUdevRuleName +
         "\n(the prbsgen package installs it; see 'man prbsgen') and plug the board in again.\n"
         "To try the program without a board, start it on a simulated one: prbsgen --simulate";
}

void ShowNoBoardHint(bool show) {
  if (show == gHintShown) return;
  gHintShown = show;
  int height = 0;
  GetPanelAttribute(panelMain, ATTR_HEIGHT, &height);
  if (show) {
    const std::string hint = NoBoardHint();
    SetCtrlVal(panelMain, PANELMAIN_T_NO_BOARD, hint);
    SetPanelAttribute(panelMain, ATTR_HEIGHT, height + kNoBoardHintHeight);
    SetCtrlAttribute(panelMain, PANELMAIN_T_NO_BOARD, ATTR_VISIBLE, 1);
    if (!gHintLogged) {
      gHintLogged = true;
      DbugPrintf("%s\n", hint.c_str());
    }
  } else {
    SetCtrlAttribute(panelMain, PANELMAIN_T_NO_BOARD, ATTR_VISIBLE, 0);
    SetPanelAttribute(panelMain, ATTR_HEIGHT, height - kNoBoardHintHeight);
  }
}

// The supervisor is at work (a tick or a look): a look asked for meanwhile is not nested in it.
bool gBusy = false;

// What the last tick saw, for the running totals: a board that was there and is gone is one
// disconnection, a lock read that turned from locked to unlocked one unlock.
bool gWasConnected = false;
bool gWasLocked = false;

struct BusyScope {
  BusyScope() { gBusy = true; }
  ~BusyScope() { gBusy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// Connection. A handle whose device stopped answering is closed first: on the USB stack it may
// still hold the bridge's interface, and the device could never be opened again.
void ConnectStep() {
  if (usb_connectQ() != 0) return;
  closeUsb();
  const bool listed = usb_aliveQ() != 0;
  if (!listed || init_usb() != 1) {
    SetCtrlVal(panelMain, PANELMAIN_USB_ALIVE, 0);
    ShowNoBoardHint(!listed);
  } else {
    waitingFlag = 0;
    ShowNoBoardHint(false);
    counters::CountBringUp();
    BringUp();
  }
  // A board that came, went or was swapped changes what mDNS announces.
  NoteMdnsIdentity();
}

}  // namespace

void ResetSupervisorState() {
  tickCounter = 0;
  gWasConnected = false;
  gWasLocked = false;
  gHintShown = false;
  gHintLogged = false;
  gWantedSerial.clear();
  gSimulated = false;
}

void SetWantedBoard(const std::string& serial, bool simulated) {
  gWantedSerial = serial;
  gSimulated = simulated;
}

void LookForBoard() {
  if (gBusy || TimerCallbacksSuspended()) return;
  BusyScope busy;
  ConnectStep();
}

int CBTimer(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
  if (event == EVENT_DISCARD || gBusy) return 0;
  BusyScope busy;

  // "Init USB..." blinks until the first board is opened.
  if (waitingFlag == 1) {
    int visible = 0;
    GetCtrlAttribute(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE, &visible);
    SetCtrlAttribute(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE, visible ? 0 : 1);
  }

  ++tickCounter;
  int external = 0;
  GetCtrl<PANELMAIN, PANELMAIN_EXTERNAL_FS>(&external);

  // Presence check: a board whose synthesizer no longer returns the marker lost its
  // configuration (power glitch, re-plug). Closing it makes the connection step below reopen
  // it and bring it up again in this same tick.
  if (tickCounter >= kPresenceSpacing && external == 0 && usb_connectQ() == 1) {
    int noReads = 0;
    GetCtrl<PANELDEBUG, PANELDEBUG_DEBUG_NOREADS>(&noReads);
    // Only a marker read back whole counts: a failed read says nothing of the configuration.
    int marker = 0;
    if (noReads == 0 && pll_try_read(lmx::kMarker, &marker) && marker != kBoardMarker) closeUsb();
    tickCounter = 0;
  }

  ConnectStep();

  // Requests left by the frequency entry.
  if (SetupChanged()) {
    SetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, 1);
    SetSetupChanged(false);
  }
  if (RefocusRequested()) {
    SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY);
    SetRefocusRequest(false);
  }

  GetCtrl<PANELMAIN, PANELMAIN_EXTERNAL_FS>(&external);
  const bool connected = usb_connectQ() != 0;
  history::NoteConnected(connected);
  if (gWasConnected && !connected) counters::CountDisconnect();
  gWasConnected = connected;
  if (!connected) {
    gWasLocked = false;
    history::Poll();
    return 0;
  }

  // Lock monitoring. "NoPoll" keeps the bus quiet; the synthesizer then counts as locked.
  int noReads = 0;
  GetCtrl<PANELDEBUG, PANELDEBUG_DEBUG_NOREADS>(&noReads);
  bool locked = true;
  // A failed read is no lock state: the lamp, the history and the relock all wait for the
  // next tick's read.
  const bool read = noReads == 0 && pll_read_lock(&locked);
  if (noReads == 0 && !read) {
    history::Poll();
    return 0;
  }
  SetCtrlVal(panelDebug, PANELDEBUG_LOCK, locked ? 1 : 0);
  // Only a lock actually read goes into the history.
  if (read) {
    history::NoteLock(locked);
    if (gWasLocked && !locked) counters::CountUnlock();
    gWasLocked = locked;
  }
  history::Poll();

  // Relock, only while the internal clock is in use: not with an external clock, with the
  // outputs muted or with the synthesizer powered down on purpose.
  int allEnable = 0;
  int powerDown = 0;
  GetCtrl<PANELMAIN, PANELMAIN_ALL_ENABLE>(&allEnable);
  GetCtrl<PANELDEBUG, PANELDEBUG_POWERDOWN>(&powerDown);
  if (external == 0 && allEnable != 0 && powerDown == 0 && !locked) {
    int value = 0;
    if (!pll_try_read(lmx::kR0, &value)) {
      kLog.Error("R0 could not be read: the relock is skipped\n");
      return 0;
    }
    value |= lmx::kR0ResetBit;
    SetR0Image(value);
    pll_write(lmx::kR0, value);
    SetCtrlVal(panelDebug, PANELDEBUG_R0, static_cast<unsigned short>(value));
  }
  return 0;
}
