// The periodic supervisor: finds, brings up and watches the board.
#pragma once

extern int tickCounter;
extern int lowAmplitude;  // set for boards whose amplitude is limited to 2.8

int CBTimer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
