// The MAX14662 switch's protocol unit: the register's image as last sent, the changes the
// board makes to it (max14662_regs.h), and its writes and read-back on chip select LINE_SC_SW.
// The output callbacks that decide the changes live in signal/switch.h.
#pragma once

#include <cstdint>

#include "spi/max14662_regs.h"

namespace max14662 {

// The image with the clock-source pair set for an external (true) or internal clock; the
// other switches keep their state.
int WithClockSource(int image, bool external);
// The image with the pattern-select switch closed (true) or open.
int WithPatternSelect(int image, bool second);
// The byte that goes out for an image: its low eight bits.
uint8_t ImageByte(int image);

// Opens, closes and opens the given switches again, sending the image each time, with the
// given wait after each of the first two sends.
void Pulse(int mask, double seconds);

// The image as last sent (its low 8 bits are the register).
int Image();
// Replaces the image without sending it (a test's starting point).
void SetImage(int image);
// Each change of the image below is sent at once.
void SendImage(int image);  // the whole image
void SetBits(int mask);     // these switches closed, the others as they are
void ClearBits(int mask);   // these switches open
void SelectClockSource(bool external);
void SelectPattern(bool second);

}  // namespace max14662

// Back to the values the program starts with (tests call it between cases).
void ResetMax14662State();

// Sends the image when send is 1 (other values send nothing).
void writeSwitch(int send);
// Reads the register back, sends the image again and shows both on the message log.
void switchMax14662Dump();
