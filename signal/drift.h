// The phase drift: a worker thread swinging a phase-shift DAC channel in a triangle.
#pragma once

#include <atomic>

extern std::atomic<int> driftRunning;
extern std::atomic<int> driftTarget;
extern std::atomic<float> driftStep;
extern std::atomic<int> driftSteps;
extern std::atomic<int> driftThreadId;  // -1 at load; <= 0: none ever started
// Bursts sent by drift workers since program start: shows that a drift makes progress.
extern std::atomic<unsigned> driftBursts;

// Back to the values the program starts with (tests call it between cases). No worker may be
// running.
void ResetDriftState();

int CB_DRIFT(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Drift(void* data);
// Stops the worker (clears driftRunning) and waits for it, at most timeoutMs, without
// processing user-interface events. True when no worker is left running.
bool StopDriftAndWait(int timeoutMs);
