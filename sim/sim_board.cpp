// The simulated board at the driver level: the device list, handles, the logs and the faults
// tests inject, in front of one simulated bridge per board.
#include "sim/sim_board.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "sim/bridge.h"
#include "sim/chips.h"
#include "sim/history.h"

namespace sim {

namespace {

constexpr uint8_t kStrayByte = 0xEE;

constexpr DWORD kLibraryVersion = 0x00010500;
constexpr DWORD kDriverVersion = 0x00021200;
constexpr DWORD kDeviceType232H = 8;
constexpr DWORD kFlagOpened = 1, kFlagHighSpeed = 2;
constexpr double kMicroframe = 125e-6;           // high-speed USB: one round trip at least
constexpr DWORD kBytesPerMicroframe = 13 * 512;  // bulk packets one microframe carries

inline void CopyText(char* dst, size_t size, const std::string& src) {
  const size_t n = std::min(size - 1, src.size());
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// One attached board: its bridge and the driver's view of it.
struct Board {
  explicit Board(const BoardInfo& i) : bridge(i) {}

  Bridge bridge;
  DWORD readTimeoutMs = 0;
  double latency = 0.016;  // the bridge's latency timer, seconds
  double rxReadyAt = 0;    // when the bytes waiting reach the host (USB timing on)
  FT_HANDLE handle = 0;    // 0: not open
};

}  // namespace

struct SimBoard::Impl {
  mutable std::mutex m;
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<BoardInfo> infos;
  std::unique_ptr<Board> idle{new Board(DefaultBoard('C'))};  // chips when no board exists
  std::vector<std::unique_ptr<Board>> orphans;                // open, but no longer listed
  bool plugged = true;
  bool usbTiming = false;
  Board* last = nullptr;  // board opened last
  // Live handles map to their board; handles whose device went away map to nullptr.
  std::map<FT_HANDLE, Board*> handles;
  FT_HANDLE nextHandle = 1;
  int openCount = 0;

  std::vector<Transfer> transfers;
  std::vector<SpiFrame> frames;

  // faults
  int unplugCountdown = 0;
  int shortRead = 0;
  int extraBytes = 0;
  FT_STATUS writeStatus = FT_OK;
  int writeStatusTimes = 0;
  int writeShort = 0;
  int eeReadFail = -2;  // word offset, -1 all, -2 none
  bool eeWriteFail = false;
  bool uaReadFail = false, uaWriteFail = false, uaSizeFail = false;
  int uaSize = -1;               // reported size override; -1: the layout's
  std::vector<uint8_t> uaExtra;  // bytes beyond the real area when the override is larger

  // The logs keep a window of the latest entries (sim/history.h) unless a test asks for all.
  template <typename T>
  static void Keep(std::vector<T>* log, T entry) {
    Record(log, std::move(entry));
  }

  Board& Current() {
    if (last) return *last;
    if (!boards.empty()) return *boards.front();
    return *idle;
  }

  std::vector<Board*> Listed() {
    std::vector<Board*> out;
    if (plugged) {
      for (auto& b : boards) out.push_back(b.get());
    }
    return out;
  }

  // The board of a handle: FT_OK with *b set, FT_IO_ERROR when the device went away,
  // FT_INVALID_HANDLE when the handle was never issued or is closed.
  FT_STATUS Find(FT_HANDLE h, Board** b) {
    auto it = handles.find(h);
    if (it == handles.end()) return FT_INVALID_HANDLE;
    if (it->second == nullptr) return FT_IO_ERROR;
    *b = it->second;
    return FT_OK;
  }

  void KillHandles(Board* only) {
    for (auto& [h, b] : handles) {
      if (b != nullptr && (only == nullptr || b == only)) {
        b->handle = 0;
        b = nullptr;
      }
    }
  }

  void RefreshInfos() {
    infos.clear();
    for (auto& b : boards) infos.push_back(b->bridge.Info());
  }

  // Every finished SPI frame of a board goes into the shared log.
  void Attach(Board& b) {
    b.bridge.SetFrameSink([this](SpiFrame&& f) { Keep(&frames, std::move(f)); });
  }

  void DoUnplug() {
    plugged = false;
    KillHandles(nullptr);
    for (auto& b : boards) b->bridge.PowerLoss();
    if (last != nullptr && std::none_of(boards.begin(), boards.end(),
                                        [&](const auto& b) { return b.get() == last; })) {
      last = nullptr;
    }
    orphans.clear();
  }

  // Counts a transfer towards an UnplugBeforeTransfer fault.
  void CountTransfer() {
    if (unplugCountdown > 0 && --unplugCountdown == 0) DoUnplug();
  }
};

SimBoard::SimBoard(char variant) : d_(new Impl) {
  SetBoards({DefaultBoard(variant)});
}

SimBoard::~SimBoard() = default;

// ---- device list ---------------------------------------------------------------------------

// A board that is open keeps answering on its handle after it left the list (until Unplug);
// the others are gone.
void SimBoard::SetBoards(std::vector<BoardInfo> boards) {
  std::lock_guard<std::mutex> lock(d_->m);
  for (auto& b : d_->boards) {
    if (b->handle != 0) d_->orphans.push_back(std::move(b));
  }
  if (d_->last != nullptr && d_->last->handle == 0) d_->last = nullptr;
  d_->boards.clear();
  for (const BoardInfo& i : boards) {
    d_->boards.push_back(std::make_unique<Board>(i));
    d_->Attach(*d_->boards.back());
  }
  d_->RefreshInfos();
}

const std::vector<BoardInfo>& SimBoard::Boards() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->infos;
}

void SimBoard::Unplug() {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->DoUnplug();
}

void SimBoard::Plug() {
  std::lock_guard<std::mutex> lock(d_->m);
  if (d_->plugged) return;
  d_->plugged = true;
  for (auto& b : d_->boards) {
    b->bridge.PowerLoss();
    b->bridge.PowerOnChips();
    b->bridge.Reenumerate();
  }
  d_->RefreshInfos();
}

void SimBoard::UnplugBeforeTransfer(int n) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->unplugCountdown = n;
}

void SimBoard::SetUsbTiming(bool on) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->usbTiming = on;
}

void SimBoard::PowerCycleChips() {
  std::lock_guard<std::mutex> lock(d_->m);
  for (auto& b : d_->boards) b->bridge.PowerOnChips();
}

// ---- chips and lines -----------------------------------------------------------------------

Lmx2820Model& SimBoard::Lmx() {
  return d_->Current().bridge.Lmx();
}
Max5715Model& SimBoard::Dac() {
  return d_->Current().bridge.Dac();
}
Max14662Model& SimBoard::Switch() {
  return d_->Current().bridge.Switch();
}
RateDividerModel& SimBoard::Divider() {
  return d_->Current().bridge.Divider();
}
BridgeEeprom& SimBoard::Eeprom() {
  return d_->Current().bridge.Eeprom();
}

uint16_t SimBoard::Levels() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->Current().bridge.Levels();
}

uint16_t SimBoard::Directions() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->Current().bridge.Directions();
}

void SimBoard::SetInputLevel(int line, int level) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->Current().bridge.SetInputLevel(line, level);
}

// ---- logs ----------------------------------------------------------------------------------

std::vector<Transfer> SimBoard::TransferLog() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->transfers;
}

std::vector<SpiFrame> SimBoard::SpiLog() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->frames;
}

std::vector<SpiFrame> SimBoard::SpiLog(int csLine) const {
  std::lock_guard<std::mutex> lock(d_->m);
  std::vector<SpiFrame> out;
  for (const SpiFrame& f : d_->frames) {
    if (f.csLine == csLine) out.push_back(f);
  }
  return out;
}

void SimBoard::ClearLogs() {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->transfers.clear();
  d_->frames.clear();
}

int SimBoard::OpenCount() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->openCount;
}

// ---- faults --------------------------------------------------------------------------------

void SimBoard::InjectShortRead(int missingBytes) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->shortRead = std::max(0, missingBytes);
}

// The stray bytes arrive with the reply to the next write, so a purge before that write does
// not remove them.
void SimBoard::InjectExtraBytes(int count) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->extraBytes = std::max(0, count);
}

void SimBoard::InjectWriteStatus(FT_STATUS status, int timesN) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->writeStatus = status;
  d_->writeStatusTimes = std::max(0, timesN);
}

void SimBoard::InjectWriteShort(int missingBytes) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->writeShort = std::max(0, missingBytes);
}

void SimBoard::FailEepromRead(int wordOffset) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->eeReadFail = wordOffset < 0 ? -1 : wordOffset;
}

void SimBoard::FailEepromWrite(bool fail) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->eeWriteFail = fail;
}

void SimBoard::FailUserArea(bool readFails, bool writeFails, bool sizeFails) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->uaReadFail = readFails;
  d_->uaWriteFail = writeFails;
  d_->uaSizeFail = sizeFails;
}

void SimBoard::SetUserAreaSize(int bytes) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->uaSize = bytes < 0 ? -1 : bytes;
}

void SimBoard::ClearFaults() {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->unplugCountdown = 0;
  d_->shortRead = d_->extraBytes = 0;
  d_->writeStatus = FT_OK;
  d_->writeStatusTimes = 0;
  d_->writeShort = 0;
  d_->eeReadFail = -2;
  d_->eeWriteFail = false;
  d_->uaReadFail = d_->uaWriteFail = d_->uaSizeFail = false;
  d_->uaSize = -1;
}

// ---- FtDriver: list, open, status ----------------------------------------------------------

FT_STATUS SimBoard::CreateDeviceInfoList(DWORD* numDevices) {
  if (numDevices == nullptr) return FT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(d_->m);
  *numDevices = static_cast<DWORD>(d_->Listed().size());
  return FT_OK;
}

FT_STATUS SimBoard::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD capacity,
                                      DWORD* numDevices) {
  if (numDevices == nullptr || (list == nullptr && capacity > 0)) return FT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(d_->m);
  const std::vector<Board*> listed = d_->Listed();
  for (DWORD i = 0; i < listed.size() && i < capacity; ++i) {
    const Board& b = *listed[i];
    FT_DEVICE_LIST_INFO_NODE& n = list[i];
    n = FT_DEVICE_LIST_INFO_NODE{};
    n.Flags = kFlagHighSpeed | (b.handle != 0 ? kFlagOpened : 0);
    n.Type = kDeviceType232H;
    n.ID = 0x04036014;
    n.LocId = 0x11 + i;
    CopyText(n.SerialNumber, sizeof n.SerialNumber, b.bridge.Info().serial);
    CopyText(n.Description, sizeof n.Description, b.bridge.Info().description);
    n.ftHandle = b.handle;
  }
  *numDevices = static_cast<DWORD>(listed.size());
  return FT_OK;
}

FT_STATUS SimBoard::Open(int index, FT_HANDLE* handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(d_->m);
  const std::vector<Board*> listed = d_->Listed();
  if (index < 0 || static_cast<size_t>(index) >= listed.size()) return FT_DEVICE_NOT_FOUND;
  Board* b = listed[index];
  if (b->handle != 0) return FT_DEVICE_NOT_OPENED;  // one open handle per device
  const FT_HANDLE h = d_->nextHandle++;
  d_->handles[h] = b;
  b->handle = h;
  d_->last = b;
  ++d_->openCount;
  *handle = h;
  return FT_OK;
}

FT_STATUS SimBoard::ReadListedEE(int index, WORD* words, DWORD count) {
  if (words == nullptr || count > static_cast<DWORD>(BridgeEeprom::kWords)) {
    return FT_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(d_->m);
  const std::vector<Board*> listed = d_->Listed();
  if (index < 0 || static_cast<size_t>(index) >= listed.size()) return FT_DEVICE_NOT_FOUND;
  if (d_->eeReadFail == -1) return FT_EEPROM_READ_FAILED;
  for (DWORD i = 0; i < count; ++i) {
    words[i] = listed[index]->bridge.EepromWord(static_cast<int>(i));
  }
  return FT_OK;
}

FT_STATUS SimBoard::Close(FT_HANDLE handle) {
  std::lock_guard<std::mutex> lock(d_->m);
  auto it = d_->handles.find(handle);
  if (it == d_->handles.end()) return FT_INVALID_HANDLE;
  if (it->second != nullptr) it->second->handle = 0;
  d_->handles.erase(it);
  return FT_OK;
}

FT_STATUS SimBoard::GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                              DWORD* eventStatus) {
  std::lock_guard<std::mutex> lock(d_->m);
  Board* b = nullptr;
  if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  if (rxBytes) *rxBytes = static_cast<DWORD>(b->bridge.Received());
  if (txBytes) *txBytes = 0;
  if (eventStatus) *eventStatus = 0;
  return FT_OK;
}

// A port cycle re-enumerates the bridge: the handle stops answering and the device is listed
// again with what its EEPROM holds now. The board keeps its power, so the chips keep their
// state; the bridge itself comes back out of MPSSE mode with its lines floating.
FT_STATUS SimBoard::CyclePort(FT_HANDLE handle) {
  std::lock_guard<std::mutex> lock(d_->m);
  Board* b = nullptr;
  if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  d_->KillHandles(b);
  b->bridge.PowerLoss();
  b->bridge.Reenumerate();
  d_->RefreshInfos();
  return FT_OK;
}

FT_STATUS SimBoard::GetLibraryVersion(DWORD* version) {
  if (version == nullptr) return FT_INVALID_PARAMETER;
  *version = kLibraryVersion;
  return FT_OK;
}

FT_STATUS SimBoard::GetDriverVersion(FT_HANDLE handle, DWORD* version) {
  if (version == nullptr) return FT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(d_->m);
  Board* b = nullptr;
  if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  *version = kDriverVersion;
  return FT_OK;
}

// ---- FtDriver: configuration ---------------------------------------------------------------

FT_STATUS SimBoard::ResetDevice(FT_HANDLE handle) {
  std::lock_guard<std::mutex> lock(d_->m);
  Board* b = nullptr;
  if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  b->bridge.Reset();
  return FT_OK;
}

#define SIM_HANDLE_ONLY(handle)                                    \
  std::lock_guard<std::mutex> lock(d_->m);                         \
  Board* b = nullptr;                                              \
  if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st; \
  (void)b

FT_STATUS SimBoard::SetUSBParameters(FT_HANDLE handle, DWORD, DWORD) {
  SIM_HANDLE_ONLY(handle);
  return FT_OK;
}

FT_STATUS SimBoard::SetChars(FT_HANDLE handle, UCHAR, UCHAR, UCHAR, UCHAR) {
  SIM_HANDLE_ONLY(handle);
  return FT_OK;
}

FT_STATUS SimBoard::SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD) {
  SIM_HANDLE_ONLY(handle);
  b->readTimeoutMs = readMs;
  return FT_OK;
}

FT_STATUS SimBoard::SetDeadmanTimeout(FT_HANDLE handle, DWORD) {
  SIM_HANDLE_ONLY(handle);
  return FT_OK;
}

FT_STATUS SimBoard::SetLatencyTimer(FT_HANDLE handle, UCHAR ms) {
  SIM_HANDLE_ONLY(handle);
  b->latency = (ms == 0 ? 1 : ms) / 1000.0;
  return FT_OK;
}

FT_STATUS SimBoard::SetFlowControl(FT_HANDLE handle, WORD, UCHAR, UCHAR) {
  SIM_HANDLE_ONLY(handle);
  return FT_OK;
}

FT_STATUS SimBoard::SetBreakOff(FT_HANDLE handle) {
  SIM_HANDLE_ONLY(handle);
  return FT_OK;
}

// Mode 0 resets the bridge's I/O (every line back to an input); mode 2 enters MPSSE, after
// which writes are executed as commands. Other modes leave MPSSE.
FT_STATUS SimBoard::SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
  SIM_HANDLE_ONLY(handle);
  b->bridge.SetBitMode(mask, mode);
  return FT_OK;
}

FT_STATUS SimBoard::Purge(FT_HANDLE handle, DWORD mask) {
  SIM_HANDLE_ONLY(handle);
  b->bridge.Purge(mask & FT_PURGE_RX, mask & FT_PURGE_TX);
  return FT_OK;
}

// ---- FtDriver: transfers -------------------------------------------------------------------

FT_STATUS SimBoard::Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) {
  if (written) *written = 0;
  std::unique_lock<std::mutex> lock(d_->m);
  d_->CountTransfer();
  Board* b = nullptr;
  if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  if (buffer == nullptr && count > 0) return FT_INVALID_PARAMETER;
  if (d_->writeStatusTimes > 0) {
    --d_->writeStatusTimes;
    return d_->writeStatus;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  Transfer t;
  t.time = Timer();
  t.write = true;
  t.bytes.assign(bytes, bytes + count);
  Impl::Keep(&d_->transfers, std::move(t));
  const size_t waiting = b->bridge.Received();
  b->bridge.Write(bytes, count);
  for (; d_->extraBytes > 0; --d_->extraBytes) b->bridge.Inject(kStrayByte);
  // Whole microframes: a transfer takes one, and one more for each full microframe of bytes.
  const DWORD microframes = 1 + count / kBytesPerMicroframe;
  const double cost = kMicroframe * microframes;
  if (d_->usbTiming && b->bridge.Received() > waiting) b->rxReadyAt = Timer() + cost + b->latency;
  // A short-write fault only changes the count reported: the bytes all reached the bridge.
  DWORD done = count;
  if (d_->writeShort > 0) {
    done = count > static_cast<DWORD>(d_->writeShort) ? count - d_->writeShort : 0;
    d_->writeShort = 0;
  }
  if (written) *written = done;
  if (d_->usbTiming) {
    lock.unlock();
    Delay(cost);
  }
  return FT_OK;
}

FT_STATUS SimBoard::GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
  if (rxBytes == nullptr) return FT_INVALID_PARAMETER;
  *rxBytes = 0;
  std::unique_lock<std::mutex> lock(d_->m);
  Board* b = nullptr;
  if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  // A reply still on its way arrives before it is counted.
  if (d_->usbTiming && Timer() < b->rxReadyAt) {
    const double wait = b->rxReadyAt - Timer();
    lock.unlock();
    Delay(wait);
    lock.lock();
    if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  }
  *rxBytes = static_cast<DWORD>(b->bridge.Received());
  return FT_OK;
}

// Returns at once what is queued, up to count. When that is fewer bytes than asked for, the
// call takes the read time-out first, as the real driver waits for bytes that never come.
FT_STATUS SimBoard::Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read) {
  if (read) *read = 0;
  std::unique_lock<std::mutex> lock(d_->m);
  d_->CountTransfer();
  Board* b = nullptr;
  if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  if (buffer == nullptr && count > 0) return FT_INVALID_PARAMETER;
  if (d_->usbTiming) {
    const double wait = std::max(0.0, b->rxReadyAt - Timer()) + kMicroframe;
    lock.unlock();
    Delay(wait);
    lock.lock();
    if (FT_STATUS st = d_->Find(handle, &b); st != FT_OK) return st;
  }
  size_t n = std::min<size_t>(count, b->bridge.Received());
  size_t lost = 0;
  if (d_->shortRead > 0) {
    lost = std::min<size_t>(n, static_cast<size_t>(d_->shortRead));
    d_->shortRead = 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  b->bridge.Take(out, n - lost);
  b->bridge.Take(nullptr, lost);  // the bytes a short read misses are lost on the way
  n -= lost;
  Transfer t;
  t.time = Timer();
  t.write = false;
  t.bytes.assign(out, out + n);
  Impl::Keep(&d_->transfers, std::move(t));
  if (read) *read = static_cast<DWORD>(n);
  if (n < count) {
    const double wait = b->readTimeoutMs / 1000.0;
    lock.unlock();
    Delay(wait);
  }
  return FT_OK;
}

// ---- FtDriver: EEPROM ----------------------------------------------------------------------

FT_STATUS SimBoard::ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) {
  if (value == nullptr) return FT_INVALID_PARAMETER;
  *value = 0;
  SIM_HANDLE_ONLY(handle);
  if (wordOffset >= static_cast<DWORD>(BridgeEeprom::kWords)) return FT_INVALID_PARAMETER;
  if (d_->eeReadFail == -1 || d_->eeReadFail == static_cast<int>(wordOffset)) {
    return FT_EEPROM_READ_FAILED;
  }
  *value = b->bridge.EepromWord(static_cast<int>(wordOffset));
  return FT_OK;
}

FT_STATUS SimBoard::WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) {
  SIM_HANDLE_ONLY(handle);
  if (wordOffset >= static_cast<DWORD>(BridgeEeprom::kWords)) return FT_INVALID_PARAMETER;
  if (d_->eeWriteFail) return FT_EEPROM_WRITE_FAILED;
  b->bridge.SetEepromWord(static_cast<int>(wordOffset), value);
  return FT_OK;
}

FT_STATUS SimBoard::EE_UASize(FT_HANDLE handle, DWORD* size) {
  if (size == nullptr) return FT_INVALID_PARAMETER;
  *size = 0;
  SIM_HANDLE_ONLY(handle);
  if (d_->uaSizeFail) return FT_EEPROM_READ_FAILED;
  if (d_->uaSize >= 0) {
    *size = static_cast<DWORD>(d_->uaSize);
    return FT_OK;
  }
  const int n = b->bridge.Eeprom().UserAreaSize();
  if (n <= 0) return FT_EEPROM_NOT_PROGRAMMED;
  *size = static_cast<DWORD>(n);
  return FT_OK;
}

FT_STATUS SimBoard::EE_UARead(FT_HANDLE handle, UCHAR* buffer, DWORD length, DWORD* read) {
  if (read) *read = 0;
  if (buffer == nullptr && length > 0) return FT_INVALID_PARAMETER;
  SIM_HANDLE_ONLY(handle);
  if (d_->uaReadFail) return FT_EEPROM_READ_FAILED;
  const std::vector<uint8_t> area = b->bridge.Eeprom().UserArea();
  const size_t size = d_->uaSize >= 0 ? static_cast<size_t>(d_->uaSize) : area.size();
  if (size == 0) return FT_EEPROM_NOT_PROGRAMMED;
  const size_t n = std::min<size_t>(length, size);
  for (size_t i = 0; i < n; ++i) {
    if (i < area.size()) {
      buffer[i] = area[i];
    } else {
      const size_t j = i - area.size();
      buffer[i] = j < d_->uaExtra.size() ? d_->uaExtra[j] : 0xFF;
    }
  }
  if (read) *read = static_cast<DWORD>(n);
  return FT_OK;
}

FT_STATUS SimBoard::EE_UAWrite(FT_HANDLE handle, const UCHAR* buffer, DWORD length) {
  if (buffer == nullptr && length > 0) return FT_INVALID_PARAMETER;
  SIM_HANDLE_ONLY(handle);
  if (d_->uaWriteFail) return FT_EEPROM_WRITE_FAILED;
  const int real = b->bridge.Eeprom().UserAreaSize();
  const size_t size = d_->uaSize >= 0 ? static_cast<size_t>(d_->uaSize) : real;
  if (real <= 0 || !b->bridge.Eeprom().ChecksumValid()) return FT_EEPROM_NOT_PROGRAMMED;
  if (length > size) return FT_INVALID_PARAMETER;
  const int inArea = std::min(static_cast<int>(length), real);
  if (!b->bridge.Eeprom().WriteUserArea(buffer, inArea)) return FT_EEPROM_WRITE_FAILED;
  if (static_cast<int>(length) > real) d_->uaExtra.assign(buffer + real, buffer + length);
  return FT_OK;
}

}  // namespace sim
