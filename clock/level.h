// The clock level's state, reset as a whole: the frequency plan's and the entry's.
#pragma once

// Back to the values the program starts with (tests call it between cases).
void ResetClockLevel();
