// Frequency entry, step series, resolution and the staircase sweep.
#pragma once

extern unsigned char setupChanged;  // bit 0 set by a frequency change; the supervisor dims
                                    // SETUP_LOADED at 1 and moves it to 2
extern int refocusRequest;          // set when FREQ_STEP_INCR changes

// Back to the values the program starts with (tests call it between cases).
void ResetEntryState();
int CB_FREQ(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CB_UpdateMore(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CB_Staircase(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
double StepFromIncrement(short c);  // the 1-2.5-5 series
