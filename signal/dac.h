// The DAC slides' callbacks: phase shift and amplitude of the two data outputs.
#pragma once

// Back to the values the program starts with (tests call it between cases).
void ResetDacState();
// True while the right button is held over a slide: the wheel then moves ten steps a notch.
bool DacWheelFast();

int CB_DAC(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CB_VernierSelect(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);

// The amplitude maximum depends on the board (its serial number), which is known only once a
// board is brought up; settings restored before that must not be cut to the resource's
// maximum. A restored amplitude above the current maximum is held here until the bring-up sets
// the maximum, then applied limited to it.
//
// Sets an amplitude control (DATA_AMPLITUDE or DATA_AMPLITUDE_DEL) to a restored value; while no
// board has set the maximum, a value above it is held.
void RestoreAmplitude(int control, float volts);
// The bring-up's maximum for both amplitude controls; held values are applied, limited to it.
void SetAmplitudeLimit(double limit);
// The value to save for a DAC control: the held amplitude, if any, else the control's value.
float DacValueToSave(int control);
