// Pattern selection, the reset buttons and the rate divider's buttons.
#pragma once

// Acts on EVENT_COMMIT only, and ends with a pattern reset pulse.
int CB_DataSelect(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int PRBS_RESET(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int DIVIDER_RESET(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
// With any control other than the two buttons, it applies the divider value already on the main
// panel.
int CB_DIVIDER(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int InitializeConfig_4790();
