// Bringing up a board just opened: the main panel adapted to its variant and serial number,
// then the bus, the synthesizer, the DAC and the whole configuration written to it.
#pragma once

extern int lowAmplitude;  // set for boards whose amplitude is limited to 2.8

// Back to the values the program starts with (tests call it between cases).
void ResetBringUpState();

// Adapts the main panel to the board just opened (OpenedHandle()) and writes the whole
// configuration to it.
void BringUp();
