// Finding, opening and watching the board's USB bridge.
#pragma once

#include "usb/ft_driver.h"

constexpr int kMaxDevices = 20;
constexpr int kModelC = 4758;
constexpr int kModelD = 4759;

extern int busLock;             // serialises every transaction on the device; created first in main
extern FT_HANDLE ftHandle;      // the device handle every bus operation uses; -1: none
extern FT_HANDLE openedHandle;  // the supervisor's handle that init_usb opens into
extern FT_DEVICE_LIST_INFO_NODE devInfo[kMaxDevices];
extern int boardModel;              // 4758 (C) or 4759 (D) once a board was listed
extern char serialText[16];         // serial of the matched entry ("SN0031" -> "0031")
extern char deviceDescription[16];  // description of the matched entry, as reported
extern int boardSerial;             // leading number of the serial text, read at each bring-up
extern char listedSerial[17];       // serial of the matched entry as listed ("SN0031")

// Only the board with this serial number (as listed, "SN0031") is brought up; empty: any.
void SetSerialFilter(const char* serial);

// Back to the values the program starts with (tests call it between cases). The bus lock stays.
void ResetConnectionState();
void SetHandle(FT_HANDLE handle);
int usb_connectQ();
int usb_aliveQ();
int init_usb(FT_HANDLE* opened);
void closeUsb();
void readDriverVer();
