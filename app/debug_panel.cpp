// The service panel: a live poll of the synthesizer, raw DAC counts, direct levels of the bus
// lines and chip selects, a synthesizer reset and power-down, the diagnostic dumps, and the
// two hidden factory functions. Everything here runs on the user-interface thread and goes
// through the bus operations, which take the bus lock themselves.
#include "app/debug_panel.h"

#include <cstdio>
#include <string>

#include "clock/plan.h"
#include "core/log.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/typed_ctrl.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "signal/pattern.h"
#include "signal/switch.h"
#include "spi/bus.h"
#include "spi/lmx2820.h"
#include "spi/max14662.h"
#include "spi/max5715.h"
#include "spi/rate_divider.h"
#include "usb/connection.h"
#include "usb/factory_eeprom.h"

unsigned uptimeTicks = 0;

namespace {
// The last factory programming of this run, so that a second Go with ProgUSB still on asks.
struct Programmed {
  bool done = false;
  FactoryOutcome outcome;
};
Programmed programmed;
}  // namespace

void ResetDebugPanelState() {
  uptimeTicks = 0;
  programmed = {};
}

namespace {

constexpr LogModule kLog("debug");
constexpr int kNumLines = 16;
constexpr int kSettingIncrement = -1;  // CHANGE_INCREMENT item "Setting"

int CtrlInt(int panel, int control) {
  int value = 0;
  GetCtrlVal(panel, control, &value);
  return value;
}

// The levels of all sixteen lines, bit 15 first, a blank after every fourth digit.
void ShowPins() {
  const int levels = readFtBus();
  char text[kNumLines + kNumLines / 4 + 1];
  int k = 0;
  for (int bit = kNumLines - 1; bit >= 0; --bit) {
    text[k++] = (levels >> bit) & 1 ? '1' : '0';
    if (bit % 4 == 0) text[k++] = ' ';
  }
  text[k] = '\0';
  SetCtrlVal(panelDebug, PANELDEBUG_FTDI_PINS, text);
}

// Writes R0 and keeps the program's copy and its display in step.
// R0 for a read-modify-write; a failed read skips the write (its other bits would come from
// nowhere) and says so.
bool ReadR0(int* value) {
  if (pll_try_read(lmx::kR0, value)) return true;
  kLog.Error("R0 could not be read: its write is skipped\n");
  return false;
}

void WriteR0(int value) {
  SetR0Image(value);
  pll_write(lmx::kR0, value);
  SetCtrlVal(panelDebug, PANELDEBUG_R0, static_cast<unsigned short>(value));
}

std::string Identity(char variant, const std::string& serial) {
  std::string s = "variant ";
  s += variant ? variant : '?';
  return s + ", serial " + (serial.empty() ? "(none)" : serial);
}

// ProgUSB: the factory programming; afterwards the operator is told what the board was and is
// now, and that only a re-plug makes sure the new identity is in effect. The question's close
// box (or the window manager's close) cancels without writing, as its Cancel would.
void ProgramFactoryDefaults() {
  if (programmed.done) {
    const FactoryOutcome& o = programmed.outcome;
    const std::string question = "The board was programmed in this run already (now " +
                                 Identity(o.newVariant, o.newSerial) + "). Program it again?";
    char response[1] = {};
    if (GenericMessagePopup("Program Again?", question.c_str(), "Cancel", "Program again", "",
                            response, 0, 0, VAL_GENERIC_POPUP_NO_CTRL, VAL_GENERIC_POPUP_BTN1,
                            VAL_GENERIC_POPUP_BTN1) != VAL_GENERIC_POPUP_BTN2) {
      return;
    }
  }
  FactoryOutcome outcome;
  progEEPROM(&outcome);
  if (!outcome.done) return;
  programmed = {true, outcome};
  const std::string text = "The bridge's EEPROM was programmed.\nBefore: " +
                           Identity(outcome.oldVariant, outcome.oldSerial) +
                           "\nNow: " + Identity(outcome.newVariant, outcome.newSerial) +
                           "\n\nUnplug the board and plug it in again: only then is the new "
                           "description and serial number sure to be in effect.";
  MessagePopup("Factory Programming Done", text.c_str());
}

// "Go": every test routine whose button is on, in panel order.
void RunTestRoutines() {
  if (CtrlInt(panelDebug, PANELDEBUG_PLL)) LMX2820_pll_dump();
  if (CtrlInt(panelDebug, PANELDEBUG_SHOW_DRIVER_VER)) readDriverVer();
  if (CtrlInt(panelDebug, PANELDEBUG_SWITCHES)) switchMax14662Dump();
  if (CtrlInt(panelDebug, PANELDEBUG_RATE_DIV_DUMP)) rateDivDump();
  if (CtrlInt(panelDebug, PANELDEBUG_FIX_REVISION)) fixRev();
  if (CtrlInt(panelDebug, PANELDEBUG_PROG_USB)) ProgramFactoryDefaults();
}

}  // namespace

void InstallDebugPanelLog() {
  // Once for the whole run: the panel may be loaded again (tests do), the box is looked up at
  // each write.
  static const int sink =
      AddLogSink(LogGate::kWhileShown, [](LogLevel, const char*, const char* text) {
        if (panelDebug > 0) SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_MESSAGES, text);
      });
  (void)sink;
}

int open_debug_panel(int panel, int /*control*/, int event, void* /*callbackData*/,
                     int /*eventData1*/, int /*eventData2*/) {
  if (event != EVENT_COMMIT || debugPanelShown != 0) return 0;
  debugPanelShown = 1;
  DisplayPanel(panelDebug);
  SetPanelPos(panelDebug, 440, 40);
  // Re-tuning refreshes the frequency-plan displays of the debug panel.
  double frequency = 0;
  GetCtrlVal(panel, PANELMAIN_FREQUENCY, &frequency);
  setFrequency(frequency);
  SetCtrlVal(panelDebug, PANELDEBUG_R0, static_cast<unsigned short>(R0Image()));
  return 0;
}

int CB_Debug(int panel, int control, int event, void* /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/) {
  if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
  if (control == PANELDEBUG_DEBUG_BUTTON) {
    RunTestRoutines();
    return 0;
  }
  if (panel != panelDebug) return 0;

  switch (control) {
    case PANELDEBUG_DAC_SETTING: {
      // Raw codes are passed to dac_write offset by 100.
      const int channel = CtrlInt(panelDebug, PANELDEBUG_DAC_SEL);
      const int count = CtrlInt(panelDebug, PANELDEBUG_DAC_SETTING);
      dac_write(channel, static_cast<float>(count) + 100.0f);
      SetActiveCtrl(panelDebug, PANELDEBUG_DAC_SETTING);
      break;
    }
    case PANELDEBUG_SCK:
      debugClk(CtrlInt(panelDebug, control));
      break;
    case PANELDEBUG_SDI:
      debugDat(CtrlInt(panelDebug, control));
      break;
    case PANELDEBUG_SDO:
      debugSDO(CtrlInt(panelDebug, control));
      break;
    case PANELDEBUG_BASE_FREQ: {
      double ghz = 0;
      GetCtrl<PANELDEBUG, PANELDEBUG_BASE_FREQ>(&ghz);
      setBaseFreq(ghz);
      break;
    }
    case PANELDEBUG_REG_SELECT: {
      unsigned reg = 0;
      GetCtrl<PANELDEBUG, PANELDEBUG_REG_SELECT>(&reg);
      char text[16];
      std::snprintf(text, sizeof text, "0x%2x", reg);
      SetCtrlVal(panelDebug, PANELDEBUG_REG_HEX, text);
      break;
    }
    // The chip selects and the level-translator lines are active low: a pressed button
    // drives its line low.
    case PANELDEBUG_CS_DIV:
      writeFtBus(LINE_CS_DIV, !CtrlInt(panelDebug, control));
      break;
    case PANELDEBUG_CS_DAC:
      writeFtBus(LINE_CS_DAC, !CtrlInt(panelDebug, control));
      break;
    case PANELDEBUG_CS_SW:
      writeFtBus(LINE_SC_SW, !CtrlInt(panelDebug, control));
      break;
    case PANELDEBUG_LEVEL_CONVERTER_EN:
      writeFtBus(LINE_FXL4252_EN, !CtrlInt(panelDebug, control));
      break;
    case PANELDEBUG_LEVEL_CONVERTOR_DIR:
      writeFtBus(LINE_TR_DIR, !CtrlInt(panelDebug, control));
      break;
    case PANELDEBUG_POWERDOWN: {
      int value = 0;
      if (!ReadR0(&value)) break;
      value &= ~lmx::kR0PowerDownBit;
      if (CtrlInt(panelDebug, control)) value |= lmx::kR0PowerDownBit;
      WriteR0(value);
      CB_Reset();
      break;
    }
    case PANELDEBUG_RESET: {
      int value = 0;
      if (ReadR0(&value)) WriteR0(value | lmx::kR0ResetBit);
      break;
    }
    case PANELDEBUG_CHANGE_INCREMENT: {
      int step = CtrlInt(panelDebug, control);
      if (step == kSettingIncrement) step = CtrlInt(panelDebug, PANELDEBUG_DAC_SETTING);
      SetCtrlAttribute(panelDebug, PANELDEBUG_DAC_SETTING, ATTR_INCR_VALUE, step);
      break;
    }
    case PANELDEBUG_Toggle: {
      // The ring holds no item until start-up fills it; only a real line is toggled.
      int line = -1;
      if (GetCtrl<PANELDEBUG, PANELDEBUG_PINS_COLLECTION>(&line) >= 0 && line >= 0 &&
          line < kNumLines) {
        const int levels = readFtBus();
        writeFtBus(line, ((levels >> line) & 1) ? 0 : 1);
      }
      ShowPins();
      break;
    }
    case PANELDEBUG_READ_FTDI_PINS:
      ShowPins();
      break;
    default:
      break;
  }
  return 0;
}

int CBTimer_DEBUG(int /*panel*/, int /*control*/, int /*event*/, void* /*callbackData*/,
                  int /*eventData1*/, int /*eventData2*/) {
  if (debugPanelShown == 0) return 0;

  // "NoPoll" gives a quiet bus for static measurements; "NoRegs" keeps only the temperature.
  if (CtrlInt(panelDebug, PANELDEBUG_DEBUG_NOREADS) == 0) {
    // A failed read is no figure: the history gets nothing and the panel keeps what it
    // showed.
    double read = 0;
    if (pll_read_temperature(&read)) {
      const float celsius = static_cast<float>(read);
      history::NoteTemperature(celsius);
      char text[32];
      std::snprintf(text, sizeof text, "%3.1f", celsius);
      SetCtrlVal(panelDebug, PANELDEBUG_TEMP_SENSOR, text);
    }

    if (CtrlInt(panelDebug, PANELDEBUG_DEBUG_NOREGS) == 0) {
      // One read per statement: the registers go out in a fixed order (36, 42, 43, 38, 39).
      int n = 0, numHigh = 0, numLow = 0, denHigh = 0, denLow = 0;
      if (pll_try_read(lmx::kNDivider, &n)) {
        SetCtrlVal(panelDebug, PANELDEBUG_N_DIVIDER, static_cast<unsigned>(n) & lmx::kNMask);
      }
      const bool num = pll_try_read(lmx::kNumHigh, &numHigh);
      if (pll_try_read(lmx::kNumLow, &numLow) && num) {
        SetCtrlVal(panelDebug, PANELDEBUG_N_FRAC_NUMERATOR,
                   static_cast<unsigned>(numHigh) << 16 | static_cast<unsigned>(numLow));
      }
      const bool den = pll_try_read(lmx::kDenHigh, &denHigh);
      if (pll_try_read(lmx::kDenLow, &denLow) && den) {
        SetCtrlVal(panelDebug, PANELDEBUG_N_FRAC_DENOMINATOR,
                   static_cast<unsigned>(denHigh) << 16 | static_cast<unsigned>(denLow));
      }
    }
  }

  ++uptimeTicks;
  SetCtrlVal(panelDebug, PANELDEBUG_UPTIME, uptimeTicks / 2);
  SetCtrlVal(panelDebug, PANELDEBUG_HEARTBEAT_LED,
             CtrlInt(panelDebug, PANELDEBUG_HEARTBEAT_LED) ? 0 : 1);
  return 0;
}

int CB_EnableEasterEggs(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                        int eventData1, int /*eventData2*/) {
  if (event != EVENT_KEYPRESS) return 0;
  // Shift+F6 in the message box reveals the factory functions for the rest of the run.
  if (eventData1 == (VAL_SHIFT_MODIFIER | VAL_F6_VKEY)) {
    SetCtrlAttribute(panelDebug, PANELDEBUG_PROG_USB, ATTR_VISIBLE, 1);
    SetCtrlAttribute(panelDebug, PANELDEBUG_FIX_REVISION, ATTR_VISIBLE, 1);
  }
  return 0;
}
