// The driver interface: every operation the program uses on the USB bridge, with the bridge
// driver's status codes. Everything that touches the board goes through the FT_ functions
// below, which forward to the backend in use (the libftdi1 backend for real hardware, or the
// simulated board) and write the transfer trace when one is open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using FT_STATUS = unsigned long;
using FT_HANDLE = long;  // -1: no device
using DWORD = uint32_t;
using WORD = uint16_t;
using UCHAR = unsigned char;

constexpr FT_HANDLE kNoDevice = -1;

enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18,
};

enum : UCHAR { FT_BITMODE_RESET = 0x00, FT_BITMODE_MPSSE = 0x02 };
enum : DWORD { FT_PURGE_RX = 1, FT_PURGE_TX = 2 };

// One entry of the device list.
struct FT_DEVICE_LIST_INFO_NODE {
  DWORD Flags = 0;
  DWORD Type = 0;
  DWORD ID = 0;  // vendor << 16 | product
  DWORD LocId = 0;
  char SerialNumber[16] = {};
  char Description[64] = {};
  FT_HANDLE ftHandle = 0;
};

// A backend. Handles are backend-defined non-negative numbers.
class FtDriver {
 public:
  virtual ~FtDriver() = default;
  virtual const char* Name() const = 0;

  virtual FT_STATUS CreateDeviceInfoList(DWORD* numDevices) = 0;
  // Copies at most capacity entries; *numDevices receives the number of devices listed.
  virtual FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD capacity,
                                      DWORD* numDevices) = 0;
  virtual FT_STATUS Open(int index, FT_HANDLE* handle) = 0;
  virtual FT_STATUS Close(FT_HANDLE handle) = 0;
  virtual FT_STATUS GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                              DWORD* eventStatus) = 0;
  virtual FT_STATUS CyclePort(FT_HANDLE handle) = 0;
  virtual FT_STATUS GetLibraryVersion(DWORD* version) = 0;
  virtual FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) = 0;

  virtual FT_STATUS ResetDevice(FT_HANDLE handle) = 0;
  virtual FT_STATUS SetUSBParameters(FT_HANDLE handle, DWORD inSize, DWORD outSize) = 0;
  virtual FT_STATUS SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar,
                             UCHAR errorEnable) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs) = 0;
  virtual FT_STATUS SetDeadmanTimeout(FT_HANDLE handle, DWORD ms) = 0;
  virtual FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) = 0;
  virtual FT_STATUS SetFlowControl(FT_HANDLE handle, WORD flow, UCHAR xon, UCHAR xoff) = 0;
  virtual FT_STATUS SetBreakOff(FT_HANDLE handle) = 0;
  virtual FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) = 0;
  virtual FT_STATUS Purge(FT_HANDLE handle, DWORD mask) = 0;
  virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) = 0;
  virtual FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) = 0;
  // Blocks until count bytes arrived or the read time-out passed.
  virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read) = 0;

  virtual FT_STATUS ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) = 0;
  virtual FT_STATUS WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) = 0;
  virtual FT_STATUS EE_UASize(FT_HANDLE handle, DWORD* size) = 0;
  virtual FT_STATUS EE_UARead(FT_HANDLE handle, UCHAR* buffer, DWORD length, DWORD* read) = 0;
  virtual FT_STATUS EE_UAWrite(FT_HANDLE handle, const UCHAR* buffer, DWORD length) = 0;
  // The first count EEPROM words of the device at index of the last listing, which is not
  // open, read without taking the device for use. How a bridge whose checksum broke (it lists
  // with the chip's default descriptors) is recognised; a backend that cannot says so.
  virtual FT_STATUS ReadListedEE(int /*index*/, WORD* /*words*/, DWORD /*count*/) {
    return FT_NOT_SUPPORTED;
  }
};

// The backend in use. Without one set, every operation fails with FT_DEVICE_NOT_FOUND
// (or FT_INVALID_HANDLE for handle operations). The caller keeps ownership.
void SetFtDriver(FtDriver* driver);
FtDriver* GetFtDriver();

// Transfer trace: one line per FT_Write ("W") and per FT_Read ("R") on any backend:
// seconds since start with 6 decimals, W or R, the bytes as upper-case hex pairs.
// The lines reach the file in blocks, at the latest 100 ms after they were made, and at once
// on FlushFtTrace, CloseFtTrace and exit.
// The trace never grows beyond a limit (64 MiB unless set): a file that reaches it is
// renamed to FILE.1, replacing an older FILE.1, and FILE starts again empty.
// The open never blocks: it takes a regular file (appended to), a FIFO that a program already
// reads, or a character device such as /dev/null; anything else fails, with the reason in *why.
// A write that fails (a full disk) is told once on the message log and the trace goes on
// trying; lines that cannot be written are dropped, so memory stays bounded.
constexpr long kFtTraceLimitDefault = 64L << 20;
bool OpenFtTrace(const std::string& path, std::string* why = nullptr);
// Writes what is waiting and opens the same name again, so that a log rotation that moved the
// file away gets a new one. When that fails the trace is off (and *why says why) until the
// next successful reopen. Without a trace opened before, false with *why empty.
bool ReopenFtTrace(std::string* why = nullptr);
void FlushFtTrace();
void SetFtTraceLimit(long bytes);  // 0 or less: the default
void CloseFtTrace();

// Bus transfers of the calling thread that failed so far: an FT_Write, FT_Read, FT_Purge or
// FT_GetQueueStatus that did not return FT_OK, or a write the driver took only part of. A
// caller compares two readings to learn whether the transfers in between all went through.
unsigned long BusTransferFailures();

// The operations, named as the rest of the program uses them.
FT_STATUS FT_CreateDeviceInfoList(DWORD* numDevices);
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD capacity, DWORD* numDevices);
FT_STATUS FT_Open(int index, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus);
FT_STATUS FT_CyclePort(FT_HANDLE handle);
FT_STATUS FT_GetLibraryVersion(DWORD* version);
FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, DWORD* version);
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, DWORD inSize, DWORD outSize);
FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar,
                      UCHAR errorEnable);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs);
FT_STATUS FT_SetDeadmanTimeout(FT_HANDLE handle, DWORD ms);
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms);
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, WORD flow, UCHAR xon, UCHAR xoff);
FT_STATUS FT_SetBreakOff(FT_HANDLE handle);
FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode);
FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written);
FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes);
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read);
FT_STATUS FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value);
FT_STATUS FT_WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value);
FT_STATUS FT_EE_UASize(FT_HANDLE handle, DWORD* size);
FT_STATUS FT_EE_UARead(FT_HANDLE handle, UCHAR* buffer, DWORD length, DWORD* read);
FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, const UCHAR* buffer, DWORD length);
FT_STATUS FT_ReadListedEE(int index, WORD* words, DWORD count);
