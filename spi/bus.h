// The MPSSE bus engine: the GPIO pin image, bridge set-up and single-line access.
#pragma once

// The bus lock (busLock) lives with the connection (usb/connection.h), the lowest level
// that takes it.

// Bus line numbers (bit index in the pin image).
enum BusLine {
  LINE_SCK = 0,
  LINE_SDO = 1,
  LINE_SDI = 2,
  LINE_CS_DIV = 3,
  LINE_CS_DAC = 4,
  LINE_SC_SW = 5,
  LINE_DAC_RDY = 6,
  LINE_TR_DIR = 7,
  LINE_FXL4252_EN = 8,
  LINE_EN_2820 = 9,
  LINE_CS_2820 = 10,
  LINE_MUTE_2820 = 11,
  LINE_PH_SYNC_IN = 12,
  LINE_NC0 = 13,
  LINE_NC1 = 14,
  LINE_VBUS = 15,
};

extern unsigned char pinImage[6];              // 0x80 L Ld 0x82 H Hd
extern const unsigned char kPinImageReset[6];  // 80 78 FB 82 67 7F

void ResetPinImage();  // back to the set-up values, under the bus lock
void init_SPI();
void writeFtBus(int bit, int value);
int readFtBus();
int debugClk(int value);
int debugDat(int value);
int debugSDO(int value);
void ioErr(const char* text);
