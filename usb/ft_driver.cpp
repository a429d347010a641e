// The FT_ front-end: forwards every operation to the backend in use and keeps the transfer
// trace. Without a backend, operations fail as the driver does with nothing attached.
#include "usb/ft_driver.h"

#include <atomic>

#include "usb/ft_trace.h"

namespace {

std::atomic<FtDriver*> gDriver{nullptr};

}  // namespace

void SetFtDriver(FtDriver* driver) {
  gDriver.store(driver);
}
FtDriver* GetFtDriver() {
  return gDriver.load();
}

namespace {
// Per thread: a caller learns whether its own transfers failed, whatever another thread (the
// drift worker) meets meanwhile.
thread_local unsigned long transferFailures = 0;

FT_STATUS Counted(FT_STATUS st) {
  if (st != FT_OK) ++transferFailures;
  return st;
}
}  // namespace

unsigned long BusTransferFailures() {
  return transferFailures;
}

// Operations that need no open device fail with FT_DEVICE_NOT_FOUND without a backend;
// those on a handle fail with FT_INVALID_HANDLE.
#define FT_FORWARD(noBackend, call)       \
  do {                                    \
    FtDriver* drv = GetFtDriver();        \
    if (drv == nullptr) return noBackend; \
    return drv->call;                     \
  } while (0)

FT_STATUS FT_CreateDeviceInfoList(DWORD* numDevices) {
  FT_FORWARD(FT_DEVICE_NOT_FOUND, CreateDeviceInfoList(numDevices));
}
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD capacity, DWORD* numDevices) {
  FT_FORWARD(FT_DEVICE_NOT_FOUND, GetDeviceInfoList(list, capacity, numDevices));
}
FT_STATUS FT_Open(int index, FT_HANDLE* handle) {
  FT_FORWARD(FT_DEVICE_NOT_FOUND, Open(index, handle));
}
FT_STATUS FT_Close(FT_HANDLE handle) {
  FT_FORWARD(FT_INVALID_HANDLE, Close(handle));
}
FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus) {
  FT_FORWARD(FT_INVALID_HANDLE, GetStatus(handle, rxBytes, txBytes, eventStatus));
}
FT_STATUS FT_CyclePort(FT_HANDLE handle) {
  FT_FORWARD(FT_INVALID_HANDLE, CyclePort(handle));
}
FT_STATUS FT_GetLibraryVersion(DWORD* version) {
  FT_FORWARD(FT_DEVICE_NOT_FOUND, GetLibraryVersion(version));
}
FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, DWORD* version) {
  FT_FORWARD(FT_INVALID_HANDLE, GetDriverVersion(handle, version));
}
FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
  FT_FORWARD(FT_INVALID_HANDLE, ResetDevice(handle));
}
FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, DWORD inSize, DWORD outSize) {
  FT_FORWARD(FT_INVALID_HANDLE, SetUSBParameters(handle, inSize, outSize));
}
FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar,
                      UCHAR errorEnable) {
  FT_FORWARD(FT_INVALID_HANDLE, SetChars(handle, eventChar, eventEnable, errorChar, errorEnable));
}
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs) {
  FT_FORWARD(FT_INVALID_HANDLE, SetTimeouts(handle, readMs, writeMs));
}
FT_STATUS FT_SetDeadmanTimeout(FT_HANDLE handle, DWORD ms) {
  FT_FORWARD(FT_INVALID_HANDLE, SetDeadmanTimeout(handle, ms));
}
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms) {
  FT_FORWARD(FT_INVALID_HANDLE, SetLatencyTimer(handle, ms));
}
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, WORD flow, UCHAR xon, UCHAR xoff) {
  FT_FORWARD(FT_INVALID_HANDLE, SetFlowControl(handle, flow, xon, xoff));
}
FT_STATUS FT_SetBreakOff(FT_HANDLE handle) {
  FT_FORWARD(FT_INVALID_HANDLE, SetBreakOff(handle));
}
FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
  FT_FORWARD(FT_INVALID_HANDLE, SetBitMode(handle, mask, mode));
}
FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) {
  FtDriver* drv = GetFtDriver();
  return Counted(drv == nullptr ? FT_INVALID_HANDLE : drv->Purge(handle, mask));
}

// The trace shows what went to the bridge: the bytes the driver took (all of them on success,
// fewer on a short write, none when it refused the write).
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) {
  DWORD local = 0;
  if (written == nullptr) written = &local;
  *written = 0;
  FtDriver* drv = GetFtDriver();
  FT_STATUS st = drv == nullptr ? FT_INVALID_HANDLE : drv->Write(handle, buffer, count, written);
  DWORD shown = *written < count ? *written : count;
  FtTraceLine('W', buffer, shown);
  if (st == FT_OK && *written < count) ++transferFailures;
  return Counted(st);
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
  FtDriver* drv = GetFtDriver();
  return Counted(drv == nullptr ? FT_INVALID_HANDLE : drv->GetQueueStatus(handle, rxBytes));
}

// The trace shows only the bytes actually returned.
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read) {
  DWORD local = 0;
  if (read == nullptr) read = &local;
  *read = 0;
  FtDriver* drv = GetFtDriver();
  FT_STATUS st = drv == nullptr ? FT_INVALID_HANDLE : drv->Read(handle, buffer, count, read);
  DWORD shown = *read < count ? *read : count;
  FtTraceLine('R', buffer, shown);
  return Counted(st);
}

FT_STATUS FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) {
  FT_FORWARD(FT_INVALID_HANDLE, ReadEE(handle, wordOffset, value));
}
FT_STATUS FT_WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) {
  FT_FORWARD(FT_INVALID_HANDLE, WriteEE(handle, wordOffset, value));
}
FT_STATUS FT_EE_UASize(FT_HANDLE handle, DWORD* size) {
  FT_FORWARD(FT_INVALID_HANDLE, EE_UASize(handle, size));
}
FT_STATUS FT_EE_UARead(FT_HANDLE handle, UCHAR* buffer, DWORD length, DWORD* read) {
  FT_FORWARD(FT_INVALID_HANDLE, EE_UARead(handle, buffer, length, read));
}
FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, const UCHAR* buffer, DWORD length) {
  FT_FORWARD(FT_INVALID_HANDLE, EE_UAWrite(handle, buffer, length));
}
FT_STATUS FT_ReadListedEE(int index, WORD* words, DWORD count) {
  FT_FORWARD(FT_DEVICE_NOT_FOUND, ReadListedEE(index, words, count));
}
