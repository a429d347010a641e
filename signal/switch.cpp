// The output controls and the reset pulses. The analog switch carries the pattern generator's
// reset and pattern select, the rate divider's reset and the clock-source choice; its image,
// bits and writes are the protocol unit's (spi/max14662.h).

#include "signal/switch.h"

#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "spi/bus.h"
#include "spi/lmx2820.h"
#include "spi/max14662.h"

namespace {
struct SwitchState {
  OutputsOnFn outputsOn = nullptr;  // run once when the enable line next rises
};
SwitchState sw;
}  // namespace

void ResetSwitchState() {
  sw = {};
}

void WhenOutputsOn(OutputsOnFn fn) {
  sw.outputsOn = fn;
}

namespace {

constexpr double kPatternResetSeconds = 0.05;
constexpr double kDividerResetSeconds = 0.02;

int MainVal(int control) {
  int v = 0;
  GetCtrlVal(panelMain, control, &v);
  return v;
}

void DimArray(int arrayId, bool dim) {
  const int array = GetCtrlArrayFromResourceID(panelMain, arrayId);
  if (array > 0) SetCtrlArrayAttribute(array, ATTR_DIMMED, dim ? 1 : 0);
}

// Applies the master enable: the panel groups, the poll suspension and the synthesizer's mute
// and enable pins.
void ApplyAllEnable(int a) {
  DimArray(CLK_OUT, a == 0 || MainVal(PANELMAIN_CLOCKOUT_MUTE) == 1);
  DimArray(CLK_IN, a == 0);
  SetCtrlAttribute(panelMain, PANELMAIN_CLOCKOUT_MUTE, ATTR_VISIBLE, a == 1 ? 1 : 0);
  // With the synthesizer muted there is nothing to poll; a quiet bus helps static testing.
  SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_NOREADS, a ? 0 : 1);
  writeFtBus(LINE_MUTE_2820, a ? 0 : 1);
  writeFtBus(LINE_EN_2820, a ? 1 : 0);
  if (a != 0 && sw.outputsOn != nullptr) {
    const OutputsOnFn fn = sw.outputsOn;
    sw.outputsOn = nullptr;
    fn();
  }
}

void ApplyClockSource(int panel, int v, int eventData1) {
  max14662::SelectClockSource(v == 1);
  SetCtrlAttribute(panelMain, PANELMAIN_ALL_ENABLE, ATTR_VISIBLE, v == 0 ? 1 : 0);
  // An external clock mutes everything. Back on the internal clock, an operator's click turns
  // the outputs on; the configuration apply (event word 1 = 1) keeps the stored choice.
  int all = 0;
  if (v != 1) all = (MainVal(PANELMAIN_ALL_ENABLE) == 1 || eventData1 == 0) ? 1 : 0;
  SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, all);
  OUT_POWER(panel, PANELMAIN_ALL_ENABLE, EVENT_COMMIT, nullptr, 0, 0);
}

}  // namespace

int CB_Reset() {
  max14662::Pulse(max14662::kPatternReset, kPatternResetSeconds);
  return 0;
}

int DV_Reset() {
  max14662::Pulse(max14662::kDividerReset, kDividerResetSeconds);
  return 0;
}

int OUT_POWER(int panel, int control, int event, void* /*callbackData*/, int eventData1,
              int eventData2) {
  if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
  const int v = MainVal(control);

  switch (control) {
    case PANELMAIN_OUT_B_POWER:
      set_field(lmx::kOutBPower, v);
      return 0;  // the board's clock output does not clock the pattern generator
    case PANELMAIN_OUT_A_POWER:
      set_field(lmx::kOutAPower, v);
      break;
    case PANELMAIN_CLOCKOUT_MUTE:
      set_field(lmx::kClockOutMute, v);
      DimArray(CLK_OUT, v == 1 || MainVal(PANELMAIN_ALL_ENABLE) == 0);
      break;
    case PANELMAIN_EXTERNAL_FS:
      ApplyClockSource(panel, v, eventData1);
      break;
    case PANELMAIN_ALL_ENABLE:
      ApplyAllEnable(v);
      break;
    default:
      break;
  }

  // A change of the pattern generator's clock needs a reset, unless the caller resets later.
  if (MainVal(PANELMAIN_ALL_ENABLE) == 1 && eventData2 != kNoResetMarker) CB_Reset();
  return 0;
}
