// Inside the simulated board: the driver's view of each attached board and the board's
// private state (device list, handles, logs, faults). Only sim/ includes this.
#pragma once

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
#include "sim/sim_board.h"

namespace sim {
namespace detail {

constexpr uint8_t kStrayByte = 0xEE;
constexpr size_t kMaxLog = 1 << 18;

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

}  // namespace detail

using namespace detail;  // the board's own constants, for the code below

// One attached board: its bridge and the driver's view of it.
struct Board {
  explicit Board(const BoardInfo& i) : bridge(i) {}

  Bridge bridge;
  DWORD readTimeoutMs = 0;
  double latency = 0.016;  // the bridge's latency timer, seconds
  double rxReadyAt = 0;    // when the bytes waiting reach the host (USB timing on)
  FT_HANDLE handle = 0;    // 0: not open
};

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

  // The logs keep the most recent entries only, so that a long simulated session (the drift
  // worker sends bursts for hours) does not grow without bound.
  template <typename T>
  static void Keep(std::vector<T>* log, T entry) {
    if (log->size() >= kMaxLog) log->erase(log->begin(), log->begin() + kMaxLog / 2);
    log->push_back(std::move(entry));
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

}  // namespace sim
