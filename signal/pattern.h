// Pattern selection, the reset buttons and the rate divider.
#pragma once

extern int rateDivImage[2];

// Back to the values the program starts with (tests call it between cases).
void ResetPatternState();

int CB_DataSelect(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int PRBS_RESET(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int DIVIDER_RESET(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CB_DIVIDER(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
void setRateDivisor(int slot, int value);
void rateDivDump();
int InitializeConfig_4790();
