/*
 * Resets the clock's plan, entry and list state together.
 */
#include "clock/level.h"

#include "clock/entry.h"
#include "clock/list.h"
#include "clock/plan.h"

void ResetClockLevel() {
  ResetPlanState();
  ResetEntryState();
  // List observers stay registered; a still-armed timer disarms on its next tick.
  list::ResetListState();
}
