// Handles of the four panels, valid from start-up to exit.
#pragma once

extern int panelMain;   // PANELMAIN
extern int panelDebug;  // PANELDEBUG
extern int panelHelp;   // PANELHELP
extern int panelMore;   // PANELMORE
