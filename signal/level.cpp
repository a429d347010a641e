/*
 * Restores the DAC, switch and drift start values through each unit's own reset.
 */
#include "signal/level.h"

#include "signal/dac.h"
#include "signal/drift.h"
#include "signal/switch.h"

void ResetSignalLevel() {
  ResetDacState();
  ResetSwitchState();
  ResetDriftState();
}
