// The service panel: poll, direct pin access, test routines, hidden factory controls.
#pragma once

extern unsigned uptimeTicks;

// Back to the values the program starts with (tests call it between cases).
void ResetDebugPanelState();
// Makes DEBUG_MESSAGES the operator's copy of the message log (core/log.h): what is written
// while the panel is shown is appended to it. Once is enough; more calls change nothing.
void InstallDebugPanelLog();

int open_debug_panel(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int CB_Debug(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CBTimer_DEBUG(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CB_EnableEasterEggs(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
// The synthesizer register buttons: READ shows the selected register three ways, WRITE writes
// the hexadecimal number typed in WRITE_DATA.
int CB_PLL_RD(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
int CB_PLL_WR(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
