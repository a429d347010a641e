// Writing the main panel's whole configuration to the board, in an order that leaves the
// pattern generator reset after its clock and selection are final, and the divider last.

#include "board/config.h"

#include "clock/entry.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "signal/pattern.h"
#include "signal/switch.h"
#include "spi/lmx2820.h"
#include "spi/max5715.h"

int InitializeConfig() {
  // The frequency goes through the entry's own path; writing the configuration is no change of
  // the loaded setup.
  ApplyFrequency();

  int power = 0;
  GetCtrlVal(panelMain, PANELMAIN_OUT_A_POWER, &power);
  set_field(lmx::kOutAPower, power);
  power = 0;
  GetCtrlVal(panelMain, PANELMAIN_OUT_B_POWER, &power);
  set_field(lmx::kOutBPower, power);

  static const int kDacControls[4] = {PANELMAIN_PHASE_SHIFT, PANELMAIN_DATA_AMPLITUDE,
                                      PANELMAIN_PHASE_SHIFT_DEL, PANELMAIN_DATA_AMPLITUDE_DEL};
  for (int channel = 0; channel < 4; ++channel) {
    float volts = 0;
    GetCtrlVal(panelMain, kDacControls[channel], &volts);
    dac_write(channel, volts);
  }

  // Event word 2 = no closing reset: the pattern is reset once more below, after its clock
  // and selection are final. Event word 1 = 1 keeps the stored ALL_ENABLE.
  OUT_POWER(panelMain, PANELMAIN_CLOCKOUT_MUTE, EVENT_VAL_CHANGED, nullptr, 0, kNoResetMarker);
  OUT_POWER(panelMain, PANELMAIN_EXTERNAL_FS, EVENT_VAL_CHANGED, nullptr, 1, kNoResetMarker);
  OUT_POWER(panelMain, PANELMAIN_ALL_ENABLE, EVENT_VAL_CHANGED, nullptr, 1, kNoResetMarker);

  CB_DataSelect(panelMain, PANELMAIN_DATA_SELECT, EVENT_COMMIT, nullptr, 0, 0);
  CB_DIVIDER(panelMain, PANELMAIN_DIVIDER_4726, EVENT_COMMIT, nullptr, 0, 0);
  return 0;
}
