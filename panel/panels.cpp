/*
 * Fills the global panel handles from main.uir, pairing resource numbers and handles by index.
 */
#include "panel/panels.h"

#include "panel/panel.h"
#include "panel/uir.h"

int panelMain = -1;
int panelDebug = -1;
int panelHelp = -1;
int panelMore = -1;

int LoadPanels() {
  const int resources[4] = {PANELMAIN, PANELDEBUG, PANELHELP, PANELMORE};
  int* handles[4] = {&panelMain, &panelDebug, &panelHelp, &panelMore};
  for (int i = 0; i < 4; ++i) {
    *handles[i] = LoadPanel(0, "main.uir", resources[i]);
    // Panels loaded before the failing one stay loaded; later handles are left untouched.
    if (*handles[i] < 0) return -1;
  }
  return 0;
}
