// The phase drift: a worker thread swinging a phase-shift DAC channel in a triangle.
#pragma once

// What the drift is doing, for the other levels and the tests (any thread).
bool DriftRunning();
// Bursts sent by drift workers since program start: shows that a drift makes progress.
unsigned DriftBursts();
// The last worker scheduled on the thread pool: -1 at load; <= 0: none ever started.
int DriftWorkerId();
// The settings as last taken from the More panel.
struct DriftSettings {
  int target = 0;  // 0 "PRBS" (PHASE_SHIFT), 1 "PRBSd" (PHASE_SHIFT_DEL)
  float step = 0;  // volts per sample
  int steps = 1;   // samples from the centre to a turn
};
DriftSettings CurrentDriftSettings();

// Back to the values the program starts with (tests call it between cases). No worker may be
// running.
void ResetDriftState();

int CB_DRIFT(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Drift(void* data);
// Switches the drift on and runs the worker's loop on the calling thread, as a pool thread
// would, until the drift is switched off (by the More panel's switch, from a driver callback
// say): for tests that count bursts exactly. No other worker may be running.
int RunDriftHere();
// Stops the worker (switches the drift off) and waits for it, at most timeoutMs, without
// processing user-interface events. True when no worker is left running.
bool StopDriftAndWait(int timeoutMs);
