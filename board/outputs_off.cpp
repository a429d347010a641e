#include "board/outputs_off.h"

#include "clock/entry.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/switch.h"
#include "spi/lmx2820.h"

namespace {

int MainInt(int control) {
  int v = 0;
  GetCtrlVal(panelMain, control, &v);
  return v;
}

// The synthesizer part of the configuration apply: the output fields first, then the
// frequency, whose plan ends with the calibrating R0 write and a pattern reset.
void WriteSynthesizer() {
  set_field(lmx::kOutAPower, MainInt(PANELMAIN_OUT_A_POWER));
  set_field(lmx::kOutBPower, MainInt(PANELMAIN_OUT_B_POWER));
  set_field(lmx::kClockOutMute, MainInt(PANELMAIN_CLOCKOUT_MUTE));
  CB_FREQ(panelMain, PANELMAIN_FREQUENCY, EVENT_VAL_CHANGED, nullptr, 0, 0);
}

}  // namespace

bool OutputsOff() {
  return MainInt(PANELMAIN_ALL_ENABLE) == 0;
}

void TakeWhileOutputsOff(int control, double value) {
  SetCtrlVal(panelMain, control, value);
  if (control == PANELMAIN_FREQUENCY) SetCtrlVal(panelMain, PANELMAIN_FREQ_BIG, value);
  WriteSynthesizerWhenOutputsOn();
}

void WriteSynthesizerWhenOutputsOn() {
  WhenOutputsOn(WriteSynthesizer);
}
