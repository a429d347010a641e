// The simulated USB bridge of one board, below any driver: its 16 GPIO lines, the MPSSE
// command engine that drives them, the chips on the SPI bus and the bridge's configuration
// EEPROM. It speaks bytes (what the host writes, what it may read back), bit modes, purges
// and resets, and nothing of handles or USB, so that the driver-level simulated board and the
// USB-level emulation run the very same bridge. Not thread-safe: its owner serializes calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/chips.h"

namespace sim {

// One SPI word (all bytes clocked while one chip select was low), as a chip saw it.
struct SpiFrame {
  double time = 0;
  int csLine = -1;  // bus line that was low (3 divider, 4 DAC, 5 switch, 10 LMX)
  // One entry per byte clocked while selected, in both vectors. mosi: what the chip's data
  // input saw (0x00 for bytes the bridge only clocked in); miso: what the chip drove back.
  std::vector<uint8_t> mosi;
  std::vector<uint8_t> miso;
};

// One attached board (one entry of the device list).
struct BoardInfo {
  char variant = 'C';  // 'C' or 'D'
  std::string description = "ZORV_KELDORC";
  std::string serial = "SN0031";
  std::string manufacturer = "ZORV";
  // Byte where the EEPROM's string descriptors begin; 0: where the configuration tools put
  // them (0xA0). 0x20 or 0x40 gives the low layouts some boards were programmed with.
  int eepromStringStart = 0;
};

// The simulated board of a variant (usb/variants.h): its first description and its serial;
// an unknown letter gives the first variant.
BoardInfo DefaultBoard(char variant);

class Bridge {
 public:
  static constexpr uint8_t kModeReset = 0x00;
  static constexpr uint8_t kModeMpsse = 0x02;

  explicit Bridge(const BoardInfo& info);

  // ---- bytes -----------------------------------------------------------------------------
  // Bytes from the host. In MPSSE mode they are executed as commands; a command cut short by
  // the end of the write waits for the rest of its bytes in the next write. Other modes
  // ignore them.
  void Write(const uint8_t* data, size_t count);
  size_t Received() const { return rx_.size(); }  // bytes waiting for the host
  // Hands out up to max waiting bytes (out may be null: the bytes are dropped); the count.
  size_t Take(uint8_t* out, size_t max);
  void Inject(uint8_t byte) { rx_.push_back(byte); }  // a byte from nowhere, for fault tests

  // ---- control ---------------------------------------------------------------------------
  // Mode 0 resets the I/O (every line back to an input); mode 2 enters MPSSE. Other modes
  // leave MPSSE.
  void SetBitMode(uint8_t mask, uint8_t mode);
  void Purge(bool received, bool pending);  // empties the read queue / the command parser
  void Reset();                             // both purges; mode and line levels stay
  // The bridge lost power or re-enumerated: its lines float, the chips see every chip select
  // high, frames in progress are cut off, MPSSE is off.
  void PowerLoss();
  void PowerOnChips();  // every chip back to its power-on state
  // The descriptors the bridge reports when it enumerates: what its EEPROM holds now, or its
  // factory defaults when the EEPROM checksum is broken.
  void Reenumerate();
  const BoardInfo& Info() const { return info_; }
  bool Mpsse() const { return mpsse_; }

  // ---- EEPROM and lines ------------------------------------------------------------------
  uint16_t EepromWord(int offset) const { return ee_.Word(offset); }
  void SetEepromWord(int offset, uint16_t value) { ee_.SetWord(offset, value); }
  uint16_t Levels() const { return (driven_ & dirs_) | (external_ & ~dirs_); }
  uint16_t Directions() const { return dirs_; }
  void SetInputLevel(int line, int level);  // level seen on an input line (2 SDI, 15 VBUS)

  Lmx2820Model& Lmx() { return lmx_; }
  Max5715Model& Dac() { return dac_; }
  Max14662Model& Switch() { return sw_; }
  RateDividerModel& Divider() { return div_; }
  BridgeEeprom& Eeprom() { return ee_; }

  // Every finished SPI frame goes here (none when unset).
  void SetFrameSink(std::function<void(SpiFrame&&)> sink) { sink_ = std::move(sink); }

 private:
  SpiChip* Chip(int cs);
  void UpdateControlLines();
  void UpdateLines();
  void ClockOut(uint8_t byte);
  uint8_t ClockIn();

  BoardInfo info_;
  Lmx2820Model lmx_;
  Max5715Model dac_;
  Max14662Model sw_;
  RateDividerModel div_;
  BridgeEeprom ee_;

  uint16_t driven_ = 0;  // output latch
  uint16_t dirs_ = 0;    // 1 = output
  uint16_t external_;
  uint16_t selected_ = 0;         // chip-select lines currently low (as the chips see them)
  std::map<int, SpiFrame> open_;  // frames in progress, by chip-select line
  bool mpsse_ = false;
  std::deque<uint8_t> rx_;
  std::vector<uint8_t> pending_;  // an MPSSE command still waiting for its operands
  std::function<void(SpiFrame&&)> sink_;
};

}  // namespace sim
