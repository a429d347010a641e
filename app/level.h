// The app level's state, reset as a whole: the shell's, the supervisor's and the debug panel's.
#pragma once

// Back to the values the program starts with (tests call it between cases).
void ResetAppLevel();
