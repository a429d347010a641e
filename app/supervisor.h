// The periodic supervisor: finds, brings up and watches the board.
#pragma once

extern int tickCounter;

// Back to the values the program starts with (tests call it between cases).
void ResetSupervisorState();

int CBTimer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
