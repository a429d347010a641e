// Finding the board's bridge among the attached FTDI devices by its description, opening it,
// telling whether it still answers, and closing it.
#include "usb/connection.h"

#include <strings.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/notice.h"
#include "core/runtime.h"

int busLock = 0;
FT_HANDLE ftHandle = kNoDevice;
FT_HANDLE openedHandle = kNoDevice;
FT_DEVICE_LIST_INFO_NODE devInfo[kMaxDevices];
int boardModel = 0;
char serialText[16] = "";
char deviceDescription[16] = "";
int boardSerial = 0;
char listedSerial[17] = "";

void ResetConnectionState() {
  ftHandle = kNoDevice;
  openedHandle = kNoDevice;
  boardModel = 0;
  serialText[0] = '\0';
  deviceDescription[0] = '\0';
  boardSerial = 0;
  listedSerial[0] = '\0';
  SetSerialFilter("");
}

namespace {

constexpr LogModule kLog("usb");

// Board model of an accepted description (whole string, any letter case), else 0. The
// driver's field need not be terminated, so it is read only within its size.
int acceptedModel(const char (&description)[64]) {
  const size_t len = strnlen(description, sizeof description);
  for (const BoardVariant& v : kBoardVariants) {
    for (const char* accepted : v.descriptions) {
      if (std::strlen(accepted) == len && strncasecmp(description, accepted, len) == 0) {
        return v.model;
      }
    }
  }
  return 0;
}

// Lists the attached devices into devInfo; returns how many entries it holds (0 on a driver
// error). Never more than the list's capacity, however many devices the driver reports.
int listDevices(FT_STATUS* status) {
  DWORD count = 0;
  *status = FT_GetDeviceInfoList(devInfo, kMaxDevices, &count);
  if (*status != FT_OK) return 0;
  return count > static_cast<DWORD>(kMaxDevices) ? kMaxDevices : static_cast<int>(count);
}

char gSerialFilter[17] = "";

// Whether an entry may be brought up: an accepted board, and the chosen one when a serial
// number was named. Other boards are left alone, so that another instance can drive them.
bool wanted(const FT_DEVICE_LIST_INFO_NODE& node) {
  if (acceptedModel(node.Description) == 0) return false;
  if (gSerialFilter[0] == '\0') return true;
  const size_t len = strnlen(node.SerialNumber, sizeof node.SerialNumber);
  return len == std::strlen(gSerialFilter) &&
         std::strncmp(node.SerialNumber, gSerialFilter, len) == 0;
}

}  // namespace

std::string AcceptedDescriptions() {
  std::vector<const char*> all;
  for (const BoardVariant& v : kBoardVariants)
    all.insert(all.end(), std::begin(v.descriptions), std::end(v.descriptions));
  std::string text;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0) text += i + 1 == all.size() ? " or " : ", ";
    text += all[i];
  }
  return text;
}

void SetSerialFilter(const char* serial) {
  std::snprintf(gSerialFilter, sizeof gSerialFilter, "%s", serial ? serial : "");
}

// Under the bus lock: a running drift worker uses the handle from its own thread.
void SetHandle(FT_HANDLE handle) {
  BusLockGuard bus;
  ftHandle = handle;
}

int usb_connectQ() {
  if (ftHandle == kNoDevice) return 0;
  DWORD rx = 0, tx = 0, events = 0;
  return FT_GetStatus(ftHandle, &rx, &tx, &events) == FT_OK ? 1 : 0;
}

int usb_aliveQ() {
  if (usb_connectQ()) return 1;
  DWORD created = 0;
  if (FT_CreateDeviceInfoList(&created) != FT_OK) return 0;
  FT_STATUS status;
  const int count = listDevices(&status);
  if (status != FT_OK || count == 0) return 0;
  for (int i = 0; i < count; ++i) {
    if (wanted(devInfo[i])) {
      boardModel = acceptedModel(devInfo[i].Description);
      return 1;
    }
  }
  return 0;
}

int init_usb(FT_HANDLE* opened) {
  DWORD created = 0;
  if (FT_CreateDeviceInfoList(&created) != FT_OK || created == 0) return 0;
  FT_STATUS status;
  const int count = listDevices(&status);
  if (status != FT_OK || count == 0) {
    // The driver listed devices a moment ago and now gives none: ask it to start over.
    FT_CyclePort(*opened);
    return 0;
  }

  // Every entry is looked at, so with several boards attached the last one listed wins.
  int found = -1;
  for (int i = 0; i < count; ++i) {
    if (!wanted(devInfo[i])) continue;
    *opened = devInfo[i].ftHandle;

    char serial[sizeof devInfo[i].SerialNumber + 1] = {};
    std::memcpy(serial, devInfo[i].SerialNumber, sizeof devInfo[i].SerialNumber);
    std::memcpy(listedSerial, serial, sizeof listedSerial);
    const char* shown = serial;
    if (serial[0] == 'S') shown = std::strlen(serial) >= 2 ? serial + 2 : "";
    // The serial field holds at most 15 characters and its terminator.
    std::snprintf(serialText, sizeof serialText, "%.*s", static_cast<int>(sizeof serialText - 1),
                  shown);

    std::snprintf(deviceDescription, sizeof deviceDescription, "%.*s",
                  static_cast<int>(sizeof deviceDescription - 1), devInfo[i].Description);
    found = i;
  }
  if (found < 0) {
    std::fputs("Bug Check: Device ZORV_KELDORC/D Not Found\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  return FT_Open(found, opened) == FT_OK ? 1 : 0;
}

void closeUsb() {
  // Under the bus lock, so no transfer of another thread is using the handle being closed.
  BusLockGuard bus;
  if (ftHandle != kNoDevice) {
    FT_Close(ftHandle);
    ftHandle = kNoDevice;
    openedHandle = kNoDevice;
  }
}

namespace {
std::mutex gBoardMutex;
std::condition_variable gBoardChanged;
unsigned gBoardGeneration = 0;  // under gBoardMutex
}  // namespace

unsigned BoardGeneration() {
  std::lock_guard<std::mutex> lock(gBoardMutex);
  return gBoardGeneration;
}

void AnnounceBoardReady() {
  {
    std::lock_guard<std::mutex> lock(gBoardMutex);
    ++gBoardGeneration;
  }
  gBoardChanged.notify_all();
}

void WakeBoardWaiters() {
  // Taking the lock orders the waiter's new stop condition before its check.
  { std::lock_guard<std::mutex> lock(gBoardMutex); }
  gBoardChanged.notify_all();
}

void WaitForBoard(unsigned generation, const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> lock(gBoardMutex);
  gBoardChanged.wait(lock, [&] { return gBoardGeneration != generation || stop(); });
}

void readDriverVer() {
  DWORD version = 0;
  if (FT_GetLibraryVersion(&version) != FT_OK) {
    NoticeMessage("Error", "Error reading library version\n");
  } else {
    kLog.Info("D2xx DLL Version Number: %x.%x.%x\n", (version >> 16) & 0xFF, (version >> 8) & 0xFF,
              version & 0xFF);
  }
  version = 0;
  if (FT_GetDriverVersion(ftHandle, &version) != FT_OK) {
    NoticeMessage("Error", "error reading driver version\n");
  } else {
    kLog.Info("Driver version = %x.%x.%x(0x%x)\n", (version >> 16) & 0xFF, (version >> 8) & 0xFF,
              version & 0xFF, version);
  }
}
