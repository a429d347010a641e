// The signal level's state, reset as a whole: the DAC slides' (wheel, held amplitudes), the
// outputs' pending call, the drift's.
#pragma once

// Back to the values the program starts with (tests call it between cases). No drift worker
// may be running.
void ResetSignalLevel();
