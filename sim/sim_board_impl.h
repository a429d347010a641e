// Inside the simulated board: the state of one attached board and the board's private
// state (device list, handles, logs, faults) with the MPSSE engine. Only sim/ includes this.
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
#include "sim/chips.h"
#include "sim/sim_board.h"

namespace sim {
namespace detail {

constexpr int kLineSdi = 2;
constexpr int kLineTranslatorEn = 8;  // FXL4252_EN, active low
constexpr int kLineEn2820 = 9;
constexpr int kCsLines[] = {3, 4, 5, 10};  // divider, DAC, switch, LMX2820
// Lines nothing drives read high through the board's pull-ups, except SDI and VBUS, which
// read low until a test says otherwise.
constexpr uint16_t kDefaultExternal = 0xFFFF & ~(1u << kLineSdi) & ~(1u << 15);
// A byte clocked in while no chip is selected: nothing drives SDI and its pull-up reads 1s.
constexpr uint8_t kUndriven = 0xFF;
constexpr uint8_t kStrayByte = 0xEE;
constexpr size_t kMaxLog = 1 << 18;

constexpr DWORD kLibraryVersion = 0x00010500;
constexpr DWORD kDriverVersion = 0x00021200;
constexpr DWORD kDeviceType232H = 8;
constexpr DWORD kFlagOpened = 1, kFlagHighSpeed = 2;

inline BoardInfo DefaultBoard(char variant) {
  if (variant == 'D') return BoardInfo{'D', "ZORV_KELDORD", "SN0032"};
  return BoardInfo{'C', "ZORV_KELDORC", "SN0031"};
}

inline void CopyText(char* dst, size_t size, const std::string& src) {
  const size_t n = std::min(size - 1, src.size());
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace detail

using namespace detail;  // the board's own constants, for the engine below

// One attached board: its bridge state and its chips.
struct Board {
  explicit Board(const BoardInfo& i) : info(i), ee(i.description, i.serial) {}

  BoardInfo info;
  Lmx2820Model lmx;
  Max5715Model dac;
  Max14662Model sw;
  RateDividerModel div;
  BridgeEeprom ee;

  uint16_t driven = 0;  // output latch
  uint16_t dirs = 0;    // 1 = output
  uint16_t external = kDefaultExternal;
  uint16_t selected = 0;         // chip-select lines currently low (as the chips see them)
  std::map<int, SpiFrame> open;  // frames in progress, by chip-select line
  bool mpsse = false;
  std::deque<uint8_t> rx;
  std::vector<uint8_t> pending;  // an MPSSE command still waiting for its operands
  DWORD readTimeoutMs = 0;
  FT_HANDLE handle = 0;  // 0: not open

  uint16_t Levels() const { return (driven & dirs) | (external & ~dirs); }

  SpiChip* Chip(int cs) {
    switch (cs) {
      case 3:
        return &div;
      case 4:
        return &dac;
      case 5:
        return &sw;
      case 10:
        return &lmx;
      default:
        return nullptr;
    }
  }
};

struct SimBoard::Impl {
  mutable std::mutex m;
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<BoardInfo> infos;
  std::unique_ptr<Board> idle{new Board(DefaultBoard('C'))};  // chips when no board exists
  std::vector<std::unique_ptr<Board>> orphans;                // open, but no longer listed
  bool plugged = true;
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

  // The bridge lost power or reset: its GPIO lines float, the chips see every chip select
  // high; frames in progress are cut off.
  static void ResetBridge(Board& b) {
    b.driven = b.dirs = 0;
    b.mpsse = false;
    b.rx.clear();
    b.pending.clear();
    b.selected = 0;
    b.open.clear();
    UpdateControlLines(b);
  }

  static void UpdateControlLines(Board& b) {
    const uint16_t lv = b.Levels();
    b.lmx.SetEnablePin(lv & (1u << kLineEn2820));
    b.div.SetTranslatorEnabledLow(!(lv & (1u << kLineTranslatorEn)));
  }

  static void PowerOnChips(Board& b) {
    b.lmx.PowerOn();
    b.dac.PowerOn();
    b.sw.PowerOn();
    b.div.PowerOn();
  }

  // Re-enumeration: the bridge reports the descriptors its EEPROM holds now; with a broken
  // checksum it ignores the EEPROM and shows its factory defaults.
  static void Reenumerate(Board& b) {
    if (b.ee.ChecksumValid()) {
      b.info.description = b.ee.Description();
      b.info.serial = b.ee.Serial();
      if (!b.info.description.empty()) {
        const char v = b.info.description.back();
        if (v == 'C' || v == 'D') b.info.variant = v;
      }
    } else {
      b.info.description = "Single RS232-HS";
      b.info.serial = "";
    }
  }

  void RefreshInfos() {
    infos.clear();
    for (auto& b : boards) infos.push_back(b->info);
  }

  // Chip-select edges after any change of levels or directions.
  void UpdateLines(Board& b) {
    UpdateControlLines(b);
    const uint16_t lv = b.Levels();
    uint16_t low = 0;
    for (int cs : kCsLines) {
      if (!(lv & (1u << cs))) low |= static_cast<uint16_t>(1u << cs);
    }
    for (int cs : kCsLines) {
      const uint16_t bit = static_cast<uint16_t>(1u << cs);
      if ((b.selected & bit) && !(low & bit)) {
        b.Chip(cs)->Deselect();
        Keep(&frames, std::move(b.open[cs]));
        b.open.erase(cs);
      }
    }
    for (int cs : kCsLines) {
      const uint16_t bit = static_cast<uint16_t>(1u << cs);
      if (!(b.selected & bit) && (low & bit)) {
        b.Chip(cs)->Select();
        SpiFrame f;
        f.time = Timer();
        f.csLine = cs;
        b.open[cs] = std::move(f);
      }
    }
    b.selected = low;
  }

  void ClockOut(Board& b, uint8_t byte) {
    for (int cs : kCsLines) {
      if (!(b.selected & (1u << cs))) continue;
      SpiFrame& f = b.open[cs];
      f.mosi.push_back(byte);
      f.miso.push_back(b.Chip(cs)->Clock(byte));
    }
  }

  uint8_t ClockIn(Board& b) {
    uint8_t in = kUndriven;
    for (int cs : kCsLines) {
      if (!(b.selected & (1u << cs))) continue;
      const uint8_t out = b.Chip(cs)->ClockIn();
      SpiFrame& f = b.open[cs];
      f.mosi.push_back(0x00);  // the chip's data input sees the idle low level
      f.miso.push_back(out);
      in &= out;  // several drivers on one line: a low wins
    }
    return in;
  }

  // Executes MPSSE commands in order. A command cut short by the end of the write waits
  // for the rest of its bytes in the next write, as the bridge's command parser does.
  void Execute(Board& b, const uint8_t* data, size_t count) {
    std::vector<uint8_t> buf;
    buf.reserve(b.pending.size() + count);
    buf.insert(buf.end(), b.pending.begin(), b.pending.end());
    buf.insert(buf.end(), data, data + count);
    b.pending.clear();
    size_t i = 0;
    while (i < buf.size()) {
      const uint8_t op = buf[i];
      const size_t left = buf.size() - i - 1;
      auto need = [&](size_t n) {
        if (left >= n) return true;
        b.pending.assign(buf.begin() + static_cast<long>(i), buf.end());
        return false;
      };
      switch (op) {
        case 0x80:
        case 0x82: {
          if (!need(2)) return;
          const int shift = op == 0x80 ? 0 : 8;
          const uint16_t mask = static_cast<uint16_t>(0xFF << shift);
          b.driven = static_cast<uint16_t>((b.driven & ~mask) | (buf[i + 1] << shift));
          b.dirs = static_cast<uint16_t>((b.dirs & ~mask) | (buf[i + 2] << shift));
          UpdateLines(b);
          i += 3;
          break;
        }
        case 0x81:
        case 0x83:
          b.rx.push_back(static_cast<uint8_t>(b.Levels() >> (op == 0x81 ? 0 : 8)));
          i += 1;
          break;
        case 0x86:
          if (!need(2)) return;
          i += 3;
          break;
        case 0x84:  // loopback on/off
        case 0x85:
        case 0x87:  // send immediate
        case 0x8A:  // clock divide-by-5 off / on
        case 0x8B:
        case 0x8C:  // three-phase clocking on / off
        case 0x8D:
        case 0x96:  // adaptive clocking on / off
        case 0x97:
          i += 1;
          break;
        case 0x11: {
          if (!need(2)) return;
          const size_t n = static_cast<size_t>(buf[i + 1] | buf[i + 2] << 8) + 1;
          if (!need(2 + n)) return;
          for (size_t k = 0; k < n; ++k) ClockOut(b, buf[i + 3 + k]);
          i += 3 + n;
          break;
        }
        case 0x21: {
          if (!need(2)) return;
          const size_t n = static_cast<size_t>(buf[i + 1] | buf[i + 2] << 8) + 1;
          for (size_t k = 0; k < n; ++k) b.rx.push_back(ClockIn(b));
          i += 3;
          break;
        }
        default:
          // The bridge answers a command it does not know with 0xFA and the command.
          b.rx.push_back(0xFA);
          b.rx.push_back(op);
          i += 1;
          break;
      }
    }
  }

  void DoUnplug() {
    plugged = false;
    KillHandles(nullptr);
    for (auto& b : boards) ResetBridge(*b);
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
