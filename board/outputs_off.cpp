/*
 * A setting taken while the outputs are off is kept only in its control. WhenOutputsOn receives a
 * function, not the value, and that function reads the controls when it runs, so the last value
 * stored wins.
 */
#include "board/outputs_off.h"

#include "board/apply.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/switch.h"

namespace {

int MainInt(int control) {
  int v = 0;
  GetCtrlVal(panelMain, control, &v);
  return v;
}

void WriteSynthesizer() {
  ApplySteps(kSynthesizerSteps);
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
