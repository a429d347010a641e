// The periodic supervisor. Nobody opens the board by hand: every half second this tick checks
// that the open board still answers and still holds its synthesizer configuration, finds and
// brings up a board when none answers, and watches the synthesizer's lock. Unplugging,
// re-plugging or a board that lost its configuration therefore need no operator action.
#include "app/supervisor.h"

#include "app/shell.h"
#include "board/bringup.h"
#include "clock/entry.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "spi/lmx2820.h"
#include "usb/connection.h"

int tickCounter = 0;

void ResetSupervisorState() {
  tickCounter = 0;
}

namespace {

constexpr int kPresenceSpacing = 2;  // ticks between two board-marker checks

}  // namespace

int CBTimer(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
  if (event == EVENT_DISCARD) return 0;

  // "Init USB..." blinks until the first board is opened.
  if (waitingFlag == 1) {
    int visible = 0;
    GetCtrlAttribute(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE, &visible);
    SetCtrlAttribute(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE, visible ? 0 : 1);
  }

  ++tickCounter;
  int external = 0;
  GetCtrlVal(panelMain, PANELMAIN_EXTERNAL_FS, &external);

  // Presence check: a board whose synthesizer no longer returns the marker lost its
  // configuration (power glitch, re-plug). Closing it makes the connection step below reopen
  // it and bring it up again in this same tick.
  if (tickCounter >= kPresenceSpacing && external == 0 && usb_connectQ() == 1) {
    int noReads = 0;
    GetCtrlVal(panelDebug, PANELDEBUG_DEBUG_NOREADS, &noReads);
    if (noReads == 0 && detect_EVM() != 1) closeUsb();
    tickCounter = 0;
  }

  // Connection. A handle whose device stopped answering is closed first: on the USB stack
  // it may still hold the bridge's interface, and the device could never be opened again.
  if (usb_connectQ() == 0) {
    closeUsb();
    if (usb_aliveQ() == 0 || init_usb(&openedHandle) != 1) {
      SetCtrlVal(panelMain, PANELMAIN_USB_ALIVE, 0);
    } else {
      waitingFlag = 0;
      BringUp();
    }
  }

  // Requests left by the frequency entry.
  if (setupChanged == 1) {
    SetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, 1);
    setupChanged = 2;
  }
  if (refocusRequest) {
    SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY);
    refocusRequest = 0;
  }

  GetCtrlVal(panelMain, PANELMAIN_EXTERNAL_FS, &external);
  const bool connected = usb_connectQ() != 0;
  history::NoteConnected(connected);
  if (!connected) {
    history::Poll();
    return 0;
  }

  // Lock monitoring. "NoPoll" keeps the bus quiet; the synthesizer then counts as locked.
  int noReads = 0;
  GetCtrlVal(panelDebug, PANELDEBUG_DEBUG_NOREADS, &noReads);
  const bool locked = noReads != 0 || pll_locked();
  SetCtrlVal(panelDebug, PANELDEBUG_LOCK, locked ? 1 : 0);
  // Only a lock actually read goes into the history.
  if (noReads == 0) history::NoteLock(locked);
  history::Poll();

  // Relock, only while the internal clock is in use: not with an external clock, with the
  // outputs muted or with the synthesizer powered down on purpose.
  int allEnable = 0;
  int powerDown = 0;
  GetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, &allEnable);
  GetCtrlVal(panelDebug, PANELDEBUG_POWERDOWN, &powerDown);
  if (external == 0 && allEnable != 0 && powerDown == 0 && !locked) {
    const int value = pll_read(lmx::kR0) | lmx::kR0ResetBit;
    r0Image = value;
    pll_write(lmx::kR0, value);
    SetCtrlVal(panelDebug, PANELDEBUG_R0, static_cast<unsigned short>(value));
  }
  return 0;
}
