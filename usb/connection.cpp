// Finding the board's bridge among the attached FTDI devices by its description, opening it,
// telling whether it still answers, and closing it.
#include "usb/connection.h"

#include <strings.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/notice.h"
#include "core/runtime.h"
#include "usb/ee_layout.h"

int busLock = 0;

namespace {

struct ConnectionState {
  FT_HANDLE ftHandle = kNoDevice;      // the handle every bus operation uses
  FT_HANDLE openedHandle = kNoDevice;  // the supervisor's, that init_usb opens into
  FT_DEVICE_LIST_INFO_NODE devInfo[kMaxDevices] = {};
  int boardModel = 0;
  char serialText[16] = "";
  char deviceDescription[16] = "";
  int boardSerial = 0;
  char listedSerial[17] = "";
};
ConnectionState conn;
bool gEepromDamaged = false;
char gDamagedSerial[17] = "";  // the board the damage was noted for, as listed

// Bridges listed with their default descriptors, looked at once per enumeration (the device
// address is part of LocId, and a re-plug gives a new one).
struct Probed {
  DWORD locId = 0;
  bool ours = false;
  bool damaged = false;
  std::string description, serial;
};
std::vector<Probed> gProbed;  // at most one entry per listed device
}  // namespace

void ResetConnectionState() {
  gEepromDamaged = false;
  gDamagedSerial[0] = '\0';
  gProbed.clear();
  conn = {};
  SetSerialFilter("");
}

FT_HANDLE BusHandle() {
  return conn.ftHandle;
}
FT_HANDLE OpenedHandle() {
  return conn.openedHandle;
}
int BoardModel() {
  return conn.boardModel;
}
const char* SerialText() {
  return conn.serialText;
}
const char* DeviceDescription() {
  return conn.deviceDescription;
}
const char* ListedSerial() {
  return conn.listedSerial;
}
int BoardSerial() {
  return conn.boardSerial;
}
void SetBoardSerial(int serial) {
  conn.boardSerial = serial;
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

// Lists the attached devices into conn.devInfo; returns how many entries it holds (0 on a driver
// error). Never more than the list's capacity, however many devices the driver reports.
int listDevices(FT_STATUS* status) {
  DWORD count = 0;
  *status = FT_GetDeviceInfoList(conn.devInfo, kMaxDevices, &count);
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

bool serialWanted(const char* serial) {
  return gSerialFilter[0] == '\0' || std::strcmp(serial, gSerialFilter) == 0;
}

bool maybeDamaged(const FT_DEVICE_LIST_INFO_NODE& node) {
  return acceptedModel(node.Description) == 0 &&
         strnlen(node.SerialNumber, sizeof node.SerialNumber) == 0 && (node.Flags & 1) == 0;
}

Probed probe(int index) {
  Probed p;
  p.locId = conn.devInfo[index].LocId;
  uint16_t words[ee_layout::kWords] = {};
  if (FT_ReadListedEE(index, words, ee_layout::kWords) != FT_OK) return p;
  p.ours = RecognisedImage(words, &p.description, &p.serial);
  p.damaged = p.ours && !ee_layout::ChecksumValid(words);
  return p;
}

// The entry of a board of ours that lists with default descriptors (-1: none). With fresh,
// the EEPROM of every candidate is read again.
int findUnlabelled(int count, bool fresh, Probed* found) {
  std::vector<Probed> next;
  int index = -1;
  for (int i = 0; i < count; ++i) {
    if (!maybeDamaged(conn.devInfo[i])) continue;
    Probed p;
    bool known = false;
    if (!fresh) {
      for (const Probed& q : gProbed) {
        if (q.locId == conn.devInfo[i].LocId) {
          p = q;
          known = true;
        }
      }
    }
    if (!known) p = probe(i);
    next.push_back(p);
    if (p.ours && serialWanted(p.serial.c_str())) {
      index = i;
      *found = p;
    }
  }
  gProbed = std::move(next);
  return index;
}

}  // namespace

bool RecognisedImage(const uint16_t* words, std::string* description, std::string* serial) {
  if (words[1] != 0x0403) return false;
  const std::string product = ee_layout::DecodeString(words, ee_layout::kProduct);
  char field[64] = {};
  std::snprintf(field, sizeof field, "%s", product.c_str());
  if (product.size() >= sizeof field || acceptedModel(field) == 0) return false;
  *description = product;
  *serial = ee_layout::DecodeString(words, ee_layout::kSerial);
  // A character the serial field cannot hold (a zero factory programming left) ends it.
  serial->resize(strnlen(serial->c_str(), serial->size()));
  return true;
}

bool BoardEepromDamaged() {
  return gEepromDamaged;
}

void NoteEepromDamaged(bool damaged) {
  const bool news = damaged && !gEepromDamaged;
  gEepromDamaged = damaged;
  std::snprintf(gDamagedSerial, sizeof gDamagedSerial, "%s", damaged ? conn.listedSerial : "");
  if (!news) return;
  char text[400];
  std::snprintf(text, sizeof text,
                "The EEPROM of the board %s has a wrong checksum: an EEPROM write was cut short, "
                "and the bridge shows the chip's default descriptors until it is repaired. "
                "EEPROM > Repair EEPROM (or MEMory:REPair) writes the user area and the "
                "checksum again; the board's own descriptors return at its next power-up.",
                conn.listedSerial[0] ? conn.listedSerial : conn.deviceDescription);
  kLog.Error("%s\n", text);
  NoticeMessage("EEPROM damaged", text);
}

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
  conn.ftHandle = handle;
}

int usb_connectQ() {
  if (conn.ftHandle == kNoDevice) return 0;
  DWORD rx = 0, tx = 0, events = 0;
  return FT_GetStatus(conn.ftHandle, &rx, &tx, &events) == FT_OK ? 1 : 0;
}

int usb_aliveQ() {
  if (usb_connectQ()) return 1;
  DWORD created = 0;
  if (FT_CreateDeviceInfoList(&created) != FT_OK) return 0;
  FT_STATUS status;
  const int count = listDevices(&status);
  if (status != FT_OK || count == 0) return 0;
  for (int i = 0; i < count; ++i) {
    if (wanted(conn.devInfo[i])) {
      conn.boardModel = acceptedModel(conn.devInfo[i].Description);
      return 1;
    }
  }
  Probed p;
  if (findUnlabelled(count, false, &p) >= 0) {
    char field[64] = {};
    std::snprintf(field, sizeof field, "%s", p.description.c_str());
    conn.boardModel = acceptedModel(field);
    return 1;
  }
  return 0;
}

int init_usb() {
  FT_HANDLE* opened = &conn.openedHandle;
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
    if (!wanted(conn.devInfo[i])) continue;
    *opened = conn.devInfo[i].ftHandle;

    char serial[sizeof conn.devInfo[i].SerialNumber + 1] = {};
    std::memcpy(serial, conn.devInfo[i].SerialNumber, sizeof conn.devInfo[i].SerialNumber);
    std::memcpy(conn.listedSerial, serial, sizeof conn.listedSerial);
    const char* shown = serial;
    if (serial[0] == 'S') shown = std::strlen(serial) >= 2 ? serial + 2 : "";
    // The serial field holds at most 15 characters and its terminator.
    std::snprintf(conn.serialText, sizeof conn.serialText, "%.*s",
                  static_cast<int>(sizeof conn.serialText - 1), shown);

    std::snprintf(conn.deviceDescription, sizeof conn.deviceDescription, "%.*s",
                  static_cast<int>(sizeof conn.deviceDescription - 1), conn.devInfo[i].Description);
    found = i;
  }
  bool damaged = false;
  const bool unlabelled = found < 0;
  if (found < 0) {
    Probed p;
    found = findUnlabelled(count, true, &p);
    if (found >= 0) {
      // One of ours without its descriptors: named as its EEPROM names it.
      *opened = conn.devInfo[found].ftHandle;
      std::snprintf(conn.listedSerial, sizeof conn.listedSerial, "%s", p.serial.c_str());
      const char* shown = conn.listedSerial;
      if (conn.listedSerial[0] == 'S')
        shown = std::strlen(conn.listedSerial) >= 2 ? conn.listedSerial + 2 : "";
      std::snprintf(conn.serialText, sizeof conn.serialText, "%.*s",
                    static_cast<int>(sizeof conn.serialText - 1), shown);
      std::snprintf(conn.deviceDescription, sizeof conn.deviceDescription, "%.*s",
                    static_cast<int>(sizeof conn.deviceDescription - 1), p.description.c_str());
      damaged = p.damaged;
    }
  }
  if (found < 0) {
    std::fputs("Bug Check: Device ZORV_KELDORC/D Not Found\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  if (FT_Open(found, opened) != FT_OK) return 0;
  // A board found by its descriptors had a valid checksum when it powered up; damage noted
  // since (a write cut short without an unplug) stays noted for that board. One found by its
  // EEPROM was just read.
  if (unlabelled || std::strcmp(gDamagedSerial, conn.listedSerial) != 0) NoteEepromDamaged(damaged);
  return 1;
}

void closeUsb() {
  // Under the bus lock, so no transfer of another thread is using the handle being closed.
  BusLockGuard bus;
  if (conn.ftHandle != kNoDevice) {
    FT_Close(conn.ftHandle);
    conn.ftHandle = kNoDevice;
    conn.openedHandle = kNoDevice;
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
  if (FT_GetDriverVersion(conn.ftHandle, &version) != FT_OK) {
    NoticeMessage("Error", "error reading driver version\n");
  } else {
    kLog.Info("Driver version = %x.%x.%x(0x%x)\n", (version >> 16) & 0xFF, (version >> 8) & 0xFF,
              version & 0xFF, version);
  }
}
