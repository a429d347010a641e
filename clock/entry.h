// Frequency entry, step series, resolution and the staircase sweep.
#pragma once

#include <string>

// True once the operator or a remote client changed the frequency after the last restore: the
// supervisor's next tick dims SETUP_LOADED and clears it. Applying a configuration does not
// count, so the indicator stays undimmed after a restore until the setup really changes.
bool SetupChanged();
void SetSetupChanged(bool changed);
// True when FREQ_STEP_INCR changed: the supervisor's next tick puts the focus back on the
// frequency entry and clears it.
bool RefocusRequested();
void SetRefocusRequest(bool requested);

// Back to the values the program starts with (tests call it between cases).
void ResetEntryState();
int CB_FREQ(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Applies FREQUENCY (and the output B divider) to the board as CB_FREQ does, without counting as
// a change of the loaded setup: for writing a whole configuration.
void ApplyFrequency();
// A restore (a settings file, the EEPROM user area) has put a whole setup into the controls:
// SETUP_LOADED shows its name, undimmed, until the next frequency change.
void ShowSetupLoaded(const std::string& name);
int CB_UpdateMore(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CB_Staircase(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
double StepFromIncrement(short c);  // the 1-2.5-5 series
