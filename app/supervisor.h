// The periodic supervisor: finds, brings up and watches the board.
#pragma once

#include <string>

extern int tickCounter;

// Room the main panel grows by, below its status line, while it shows that no board is found.
constexpr int kNoBoardHintHeight = 88;

// Back to the values the program starts with (tests call it between cases).
void ResetSupervisorState();
// The board the command line asked for (--serial, empty for any) and whether it is simulated:
// the no-board hint names them.
void SetWantedBoard(const std::string& serial, bool simulated);

int CBTimer(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Looks for a board now, outside the tick (at start-up, when a USB device appears): opens and
// brings up one when none is open. Does nothing while a board is open, while the supervisor is
// already at work, or while timer callbacks are suspended (an exit is under way).
void LookForBoard();
