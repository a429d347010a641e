// The MPSSE bus engine: the GPIO pin image, bridge set-up and single-line access.
#pragma once

// The bus lock (busLock) lives with the connection (usb/connection.h), the lowest level
// that takes it.

#include "usb/bus_lines.h"  // BusLine, the line numbers

#include <array>

#include "usb/mpsse.h"

// The six MPSSE bytes of the GPIO port: kSetLow L Ld kSetHigh H Hd.
using PinImageBytes = std::array<unsigned char, 6>;
inline constexpr PinImageBytes kPinImageReset = {mpsse::kSetLow,  0x78, 0xFB,
                                                 mpsse::kSetHigh, 0x67, 0x7F};

// The pin image every frame is built from, as the bus engine last set it.
const PinImageBytes& PinImage();
// Replaces it without touching the bus (a test's starting point: what a connection left).
void SetPinImage(const PinImageBytes& image);

void ResetPinImage();  // back to the set-up values, under the bus lock
void init_SPI();
void writeFtBus(int bit, int value);
int readFtBus();
int debugClk(int value);
int debugDat(int value);
int debugSDO(int value);
void ioErr(const char* text);
