// The reset pulses and the output controls (the switch's image: spi/max14662.h).
#pragma once

constexpr int kNoResetMarker = 0xFFFF;  // second event word of OUT_POWER: no closing pulse

// Back to the values the program starts with (tests call it between cases).
void ResetSwitchState();
int CB_Reset();
int DV_Reset();
int OUT_POWER(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);

// Runs fn once, right after the synthesizer's enable line next rises (the outputs come on);
// nullptr cancels. The configuration level uses it to write what was set while they were off.
using OutputsOnFn = void (*)();
void WhenOutputsOn(OutputsOnFn fn);
