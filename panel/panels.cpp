#include "panel/panels.h"

int panelMain = -1;
int panelDebug = -1;
int panelHelp = -1;
int panelMore = -1;
