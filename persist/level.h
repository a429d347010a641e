// The persist level's state, reset as a whole: the settings file's protected files and write
// hook, and the EEPROM user area's state.
#pragma once

// Back to the values the program starts with (tests call it between cases).
void ResetPersistLevel();
