// The service panel: poll, direct pin access, test routines, hidden factory controls.
#pragma once

extern unsigned uptimeTicks;

// Back to the values the program starts with (tests call it between cases).
void ResetDebugPanelState();

int open_debug_panel(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int CB_Debug(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBTimer_DEBUG(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CB_EnableEasterEggs(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
