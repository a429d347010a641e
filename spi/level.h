// The spi level's state, reset as a whole: the LMX2820's R0 image and read buffer, the
// switch's image, the divider's images and the bus pin image.
#pragma once

// Back to the values the program starts with (tests call it between cases). Takes the bus
// lock for the pin image.
void ResetSpiLevel();
