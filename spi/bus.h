// The MPSSE bus engine: the GPIO pin image, bridge set-up and single-line access.
#pragma once

// The bus lock (busLock) lives with the connection (usb/connection.h), the lowest level
// that takes it.

#include "usb/bus_lines.h"  // BusLine, the line numbers

extern unsigned char pinImage[6];              // kSetLow L Ld kSetHigh H Hd (usb/mpsse.h)
extern const unsigned char kPinImageReset[6];  // 80 78 FB 82 67 7F

void ResetPinImage();  // back to the set-up values, under the bus lock
void init_SPI();
void writeFtBus(int bit, int value);
int readFtBus();
int debugClk(int value);
int debugDat(int value);
int debugSDO(int value);
void ioErr(const char* text);
