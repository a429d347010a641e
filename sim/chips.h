// Models of the chips on the simulated board, as far as the program can observe them.
// Each sees the bytes clocked while its chip select is low (whole frames: MOSI in, MISO out).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// A chip on the SPI bus: receives one frame (chip select low to high) at a time.
class SpiChip {
 public:
  virtual ~SpiChip() = default;
  // A byte clocked out to the chip while selected; returns the byte the chip drives back
  // during that byte (for reads clocked with 0x21 the returned byte is what the host sees).
  virtual uint8_t Clock(uint8_t mosi) = 0;
  // A byte clocked in by the bridge without data out (MPSSE 0x21): the chip sees its data input
  // held low and returns the byte it drives. Chips that latch what they were sent on deselect
  // override this so that a read frame leaves their register alone.
  virtual uint8_t ClockIn() { return Clock(0x00); }
  virtual void Select() {}     // chip select went low
  virtual void Deselect() {}   // chip select went high: the frame ends
  virtual void PowerOn() = 0;  // back to the power-on state
};

// LMX2820: 24-bit words (read bit, 7-bit address, 16 data bits).
class Lmx2820Model : public SpiChip {
 public:
  static constexpr int kRegs = 123;
  Lmx2820Model();
  uint8_t Clock(uint8_t mosi) override;
  void Select() override;
  void Deselect() override;
  void PowerOn() override;

  uint16_t Reg(int r) const;  // what a register read returns
  // As the chip holds it (no side effects). Setting R74 forces its read-back (lock detect) until
  // the next register write over the bus makes the chip re-evaluate.
  void SetReg(int r, uint16_t v);
  static uint16_t PowerOnValue(int r);
  bool Locked() const;                  // the lock-detect condition (R74 reads binary 10 in 15:14)
  bool InReset() const;                 // R0 bit 1 set: held in reset
  bool PoweredDown() const;             // R0 bit 0 set, or EN_2820 low
  double VcoMHz() const;                // 200 MHz x (N + NUM/DEN)
  void SetTemperatureCode(int code);    // R76 bits 10:0
  int WritesSeen() const;               // register writes received since power-on
  int WritesWhileDisabled() const;      // of those, the ones latched with EN_2820 low
  std::vector<int> WriteOrder() const;  // registers in the order written (sim/history.h)

 private:
  std::array<uint16_t, kRegs> regs_{};
  std::vector<uint8_t> frame_;
  std::vector<int> order_;
  int temperature_ = 0x1F4;
  bool enabled_ = true;
  bool lockForced_ = false;  // R74 set by SetReg: its value is read back as set
  int writes_ = 0;
  int writesDisabled_ = 0;
  uint16_t ReadBack(int r) const;
  friend class Bridge;
  void SetEnablePin(bool on) { enabled_ = on; }
};

// MAX5715: 24-bit commands; 0x30-0x33 write and update a channel, 0x40 power, 0x51 software
// reset, 0x77 reference.
class Max5715Model : public SpiChip {
 public:
  uint8_t Clock(uint8_t mosi) override;
  void Select() override;
  void Deselect() override;
  void PowerOn() override;

  int Code(int channel) const;     // last 12-bit code of the channel
  bool WasReset() const;           // a software reset was received
  bool Powered() const;            // a power command (0x40) was received after the reset
  bool InternalReference() const;  // 0x77 received
  // The channel writes in order, (channel, code); the latest ones (sim/history.h).
  std::vector<std::pair<int, int>> Writes() const;

 private:
  std::array<int, 4> codes_{};
  bool reset_ = false, powered_ = false, ref_ = false;
  std::vector<uint8_t> frame_;
  std::vector<std::pair<int, int>> writes_;
};

// MAX14662: one 8-bit switch register, read back as written.
class Max14662Model : public SpiChip {
 public:
  uint8_t Clock(uint8_t mosi) override;
  uint8_t ClockIn() override;
  void Select() override;
  void Deselect() override;
  void PowerOn() override;

  uint8_t Value() const;
  std::vector<uint8_t> History() const;  // the values written, in order (sim/history.h)

 private:
  uint8_t value_ = 0;
  bool first_ = true;
  bool written_ = false;  // a byte was clocked out to the chip in this frame
  uint8_t shifted_ = 0;   // the last byte clocked out to the chip
  std::vector<uint8_t> history_;
};

// The rate divider: takes a byte only while line 8 (FXL4252_EN) is low; a read returns the
// byte held.
class RateDividerModel : public SpiChip {
 public:
  uint8_t Clock(uint8_t mosi) override;
  uint8_t ClockIn() override;
  void Select() override;
  void Deselect() override;
  void PowerOn() override;

  uint8_t Value() const;
  int WritesTaken() const;
  int WritesLost() const;  // bytes sent while the translator was disabled

 private:
  friend class Bridge;
  void SetTranslatorEnabledLow(bool low) { enLow_ = low; }
  uint8_t value_ = 0;
  bool enLow_ = false;
  bool reading_ = false;
  bool lostInFrame_ = false;
  int taken_ = 0, lost_ = 0;
  std::vector<uint8_t> frame_;
};

// The bridge's configuration EEPROM (128 words) and its user area.
//
// The image is laid out as the bridge's configuration tools write it for this single-channel
// high-speed part with a 256-byte EEPROM: the configuration header in words 0-15, the string
// descriptors from byte 0xA0 (manufacturer "ZORV", then the product description, then the
// serial number), the checksum in word 127. With the usual 12-character description and
// 6-character serial, the model letter sits in word 97 and the serial characters in words
// 99-104, where the factory programming expects them. The user area is where usb/ee_layout
// finds it (the free words between the header and the strings).
class BridgeEeprom {
 public:
  static constexpr int kWords = 128;
  // A valid image for the variant: descriptor strings and checksum.
  explicit BridgeEeprom(char variant = 'C', const char* serial = "SN0031");
  // stringStart: the byte the strings begin at (0: the usual 0xA0).
  BridgeEeprom(const std::string& description, const std::string& serial, int stringStart = 0);
  uint16_t Word(int offset) const;
  void SetWord(int offset, uint16_t value);  // a raw word write; the checksum is not touched
  std::vector<uint8_t> Image() const;        // 256 bytes, low byte first
  // The user-area bytes. The vector stays valid until the next call; changes made through it
  // go into the image (and the checksum) before the image is next used.
  std::vector<uint8_t>& UserArea();
  int UserAreaSize() const;   // 0 when the image has no valid string layout
  int UserAreaStart() const;  // byte offset in the image
  // Writes bytes into the user area from its start and fixes the checksum; false when the
  // image has no user area.
  bool WriteUserArea(const uint8_t* data, int length);
  bool ChecksumValid() const;
  void FixChecksum();
  // The string descriptors as the bridge reports them on enumeration ("" when absent).
  std::string Manufacturer() const;
  std::string Description() const;
  std::string Serial() const;

 private:
  void Sync() const;  // folds edits made through UserArea() into the words
  mutable std::array<uint16_t, kWords> words_{};
  mutable std::vector<uint8_t> userArea_;
  mutable int mirrorStart_ = -1;  // where userArea_ was taken from; -1: not handed out
};

}  // namespace sim
