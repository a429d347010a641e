// Finding, opening and watching the board's USB bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "usb/bus_lock.h"
#include "usb/ft_driver.h"
#include "usb/variants.h"

constexpr int kMaxDevices = 20;
constexpr int kModelC = kBoardVariants[0].model;
constexpr int kModelD = kBoardVariants[1].model;

// What the connection holds (the handles, the device list, the identity of the board it
// matched) is one struct in connection.cpp, back to its start by ResetConnectionState(); the
// other levels read it here.
FT_HANDLE BusHandle();            // the device handle every bus operation uses; kNoDevice: none
FT_HANDLE OpenedHandle();         // the supervisor's handle that init_usb opens into
int BoardModel();                 // 4758 (C) or 4759 (D) once a board was listed, else 0
const char* SerialText();         // serial of the matched entry ("SN0031" -> "0031")
const char* DeviceDescription();  // description of the matched entry, as reported
const char* ListedSerial();       // serial of the matched entry as listed ("SN0031")
// The leading number of the serial text, taken at each bring-up.
int BoardSerial();
void SetBoardSerial(int serial);

// The udev rule that gives the user at the seat access to the board's bridge.
constexpr char kUdevRuleName[] = "70-prbsgen.rules";
// The bridge descriptions a board is recognised by, for telling the operator: "A, B, C or D".
std::string AcceptedDescriptions();

// A bridge whose EEPROM checksum is wrong (an EEPROM write cut short) ignores its EEPROM: it
// lists with the chip's default descriptors and no serial number. Such an entry is looked at
// once per enumeration of the device, its EEPROM read raw without taking the device
// (FT_ReadListedEE): it is one of this program's boards when the EEPROM names the bridge's
// maker (vendor word 0x0403) and its product string is one of the accepted descriptions. Its
// description and serial are then taken from those strings.
// Whether the image read raw is one of this program's boards; *description and *serial get
// its strings.
bool RecognisedImage(const uint16_t* words, std::string* description, std::string* serial);
// Whether the board brought up (or last brought up) has an EEPROM whose checksum is wrong.
bool BoardEepromDamaged();
// Records what the program learned of the board's EEPROM checksum. Learning that it is wrong
// tells the operator (a notice, and the message log, which reaches standard error) what to do.
void NoteEepromDamaged(bool damaged);

// Only the board with this serial number (as listed, "SN0031") is brought up; empty: any.
void SetSerialFilter(const char* serial);

// Back to the values the program starts with (tests call it between cases). The bus lock stays.
void ResetConnectionState();
void SetHandle(FT_HANDLE handle);
int usb_connectQ();
int usb_aliveQ();
int init_usb();  // opens the matched entry into OpenedHandle()
void closeUsb();
void readDriverVer();

// Each finished bring-up starts a new board generation. A thread other than the user-interface
// thread (the drift worker) that finds the board gone waits here for the next one instead of
// sending into a device that is not there.
unsigned BoardGeneration();
// The bring-up has written the whole configuration to a board: the waiters go on.
void AnnounceBoardReady();
// A waiter's stop condition may have changed (the drift was switched off): it looks again.
void WakeBoardWaiters();
// Blocks until a board newer than `generation` is ready or stop() is true; stop() is asked
// under an internal lock at each wake-up, so it must not wait for anything itself.
void WaitForBoard(unsigned generation, const std::function<bool()>& stop);
