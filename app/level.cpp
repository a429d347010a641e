/*
 * Resets app state by calling each part's own reset in turn.
 */
#include "app/level.h"

#include "app/debug_panel.h"
#include "app/shell.h"
#include "app/supervisor.h"

void ResetAppLevel() {
  ResetShellState();
  ResetSupervisorState();
  ResetDebugPanelState();
}
