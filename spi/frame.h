// MPSSE command frames. Every byte the program sends to the bridge's command engine is put
// together here, from the named opcodes, so a frame reads as what it does: select, shift,
// release.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "usb/mpsse.h"

class MpsseFrame {
 public:
  // Port bytes: lines 0-7 and 8-15, each a value and a direction (1 = output).
  MpsseFrame& SetLow(uint8_t value, uint8_t direction) {
    return Put({mpsse::kSetLow, value, direction});
  }
  MpsseFrame& SetHigh(uint8_t value, uint8_t direction) {
    return Put({mpsse::kSetHigh, value, direction});
  }
  // Asks for the levels of all sixteen lines: the bridge answers two bytes, low port first.
  MpsseFrame& ReadLines() { return Put({mpsse::kGetLow, mpsse::kGetHigh}); }

  // Shifts count bytes out (1 to mpsse::kMaxShiftBytes; the caller checks).
  MpsseFrame& Out(const uint8_t* data, uint32_t count) {
    Length(mpsse::kBytesOut, count);
    Append(data, count);
    return *this;
  }
  // Shifts count bytes in (1 to mpsse::kMaxShiftBytes); the bridge answers them.
  MpsseFrame& In(uint32_t count) { return Length(mpsse::kBytesIn, count); }

  // SCK = 60 MHz / ((1 + divisor) * 2) with divide-by-5 off.
  MpsseFrame& ClockDivisor(uint16_t divisor) {
    return Put({mpsse::kClockDivisor, static_cast<uint8_t>(divisor & 0xFF),
                static_cast<uint8_t>(divisor >> 8)});
  }
  // A command without operands (the set-up switches).
  MpsseFrame& Command(uint8_t opcode) { return Put({opcode}); }

  const uint8_t* data() const { return onHeap_ ? heap_.data() : inline_.data(); }
  std::size_t size() const { return size_; }

 private:
  // Every register transfer, line change and the set-up fit here, so the frames of the bus's
  // hot paths (a drift burst, a register read) are built without a heap allocation; only a
  // long block write moves to the heap.
  static constexpr std::size_t kInline = 32;

  MpsseFrame& Put(std::initializer_list<uint8_t> b) {
    Append(b.begin(), b.size());
    return *this;
  }
  void Append(const uint8_t* b, std::size_t n) {
    if (!onHeap_ && size_ + n <= kInline) {
      std::copy(b, b + n, inline_.begin() + static_cast<std::ptrdiff_t>(size_));
    } else {
      if (!onHeap_) {
        heap_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(size_));
        onHeap_ = true;
      }
      heap_.insert(heap_.end(), b, b + n);
    }
    size_ += n;
  }
  MpsseFrame& Length(uint8_t opcode, uint32_t count) {
    const uint32_t field = count - 1;
    return Put({opcode, static_cast<uint8_t>(field & 0xFF), static_cast<uint8_t>(field >> 8)});
  }

  std::array<uint8_t, kInline> inline_{};
  std::vector<uint8_t> heap_;
  bool onHeap_ = false;
  std::size_t size_ = 0;
};
