// Handles of the four panels, valid from start-up to exit.
#pragma once

extern int panelMain;   // PANELMAIN
extern int panelDebug;  // PANELDEBUG
extern int panelHelp;   // PANELHELP
extern int panelMore;   // PANELMORE

// Loads the four panels from the resource into the handles above, in that order; -1 when one
// cannot be loaded.
int LoadPanels();
