// The LMX2820 as the program sees it: 123 registers behind 24-bit words, register read-back,
// reset and power-down, and a lock detect that follows the programmed VCO frequency.
#include "sim/chips.h"
#include "sim/history.h"

namespace sim {

namespace {

// Power-on values: the chip's defaults as a register export of the configuration tool lists
// them, with R0 at its power-on 0x4070 (no power-down) and R112 at 0xFFFF.
constexpr uint16_t kPowerOn[Lmx2820Model::kRegs] = {
    0x4070, 0x57A0, 0x81F4, 0x0041, 0x4204, 0x0032, 0x0A43, 0x0000,  // R0
    0xC802, 0x0005, 0x0000, 0x0612, 0x0408, 0x0038, 0x3001, 0x2001,  // R8
    0x171C, 0x15C0, 0x0000, 0x2120, 0x272C, 0x1C64, 0xE2BF, 0x1102,  // R16
    0x0E34, 0x0624, 0x0DB0, 0x8001, 0x0639, 0x318C, 0xB18C, 0x0401,  // R24
    0x1081, 0x0000, 0x0010, 0x3000, 0x0028, 0x0500, 0x0000, 0x03E8,  // R32
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0300, 0x0300,  // R40
    0x4180, 0x0000, 0x0080, 0x203F, 0x0000, 0x0000, 0x0000, 0x0002,  // R48
    0x0001, 0x0001, 0x0000, 0x1388, 0x01F4, 0x03E8, 0x0000, 0xC350,  // R56
    0x0080, 0x0000, 0x003F, 0x1000, 0x0020, 0x0011, 0x000E, 0x0000,  // R64
    0x0000, 0x0000, 0x87A5, 0x1128, 0x0000, 0x0608, 0x0000, 0x011E,  // R72
    0x01C0, 0x0000, 0x0000, 0x0F00, 0x0040, 0x0000, 0x0040, 0xFF00,  // R80
    0x03FF, 0x0000, 0x0000, 0x0000, 0x0000, 0x1000, 0x0000, 0x0000,  // R88
    0x17F8, 0x0000, 0x1C80, 0x19B9, 0x0533, 0x03E8, 0x0028, 0x0014,  // R96
    0x0014, 0x000A, 0x0000, 0x0000, 0x0000, 0x0000, 0x001F, 0x0000,  // R104
    0xFFFF, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // R112
    0x0000, 0x0000, 0x0000,                                          // R120
};

constexpr int kLockReg = 74;
constexpr int kTempReg = 76;
// The phase detector the shipped register image sets up; the program refuses to import an image
// that sets up another.
constexpr double kPfdMHz = 200.0;
constexpr double kVcoMinMHz = 5650.0;
constexpr double kVcoMaxMHz = 11300.0;

}  // namespace

Lmx2820Model::Lmx2820Model() {
  PowerOn();
}

uint16_t Lmx2820Model::PowerOnValue(int r) {
  return (r >= 0 && r < kRegs) ? kPowerOn[r] : 0;
}

void Lmx2820Model::PowerOn() {
  for (int r = 0; r < kRegs; ++r) regs_[r] = kPowerOn[r];
  frame_.clear();
  order_.clear();
  writes_ = 0;
  writesDisabled_ = 0;
  lockForced_ = false;
}

// A word is the first 24 clocks of a frame: read bit, address, data. During a read the chip
// shifts the register out on the 16 clocks after the address byte; otherwise it drives 0.
uint8_t Lmx2820Model::Clock(uint8_t mosi) {
  const size_t index = frame_.size();
  frame_.push_back(mosi);
  if (index == 0 || !(frame_[0] & 0x80)) return 0x00;
  const uint16_t value = ReadBack(frame_[0] & 0x7F);
  if (index == 1) return static_cast<uint8_t>(value >> 8);
  if (index == 2) return static_cast<uint8_t>(value & 0xFF);
  return 0x00;
}

void Lmx2820Model::Select() {
  frame_.clear();
}

// The chip latches a write word when chip select rises after exactly 24 clocks.
void Lmx2820Model::Deselect() {
  if (frame_.size() == 3 && !(frame_[0] & 0x80)) {
    const int r = frame_[0] & 0x7F;
    const uint16_t value = static_cast<uint16_t>(frame_[1] << 8 | frame_[2]);
    ++writes_;
    if (!enabled_) ++writesDisabled_;
    Record(&order_, r);
    lockForced_ = false;
    if (r == 0 && (value & 0x0002)) {
      // Software reset: every register back to its default; the chip stays in reset while
      // the bit is set, so R0 keeps the value written.
      for (int i = 0; i < kRegs; ++i) regs_[i] = kPowerOn[i];
    }
    if (r < kRegs) regs_[r] = value;
  }
  frame_.clear();
}

uint16_t Lmx2820Model::ReadBack(int r) const {
  if (r < 0 || r >= kRegs) return 0;
  if (r == kLockReg && !lockForced_) {
    return static_cast<uint16_t>((regs_[r] & 0x3FFF) | (Locked() ? 0x8000 : 0x0000));
  }
  if (r == kTempReg) return static_cast<uint16_t>((regs_[r] & ~0x07FF) | (temperature_ & 0x07FF));
  return regs_[r];
}

uint16_t Lmx2820Model::Reg(int r) const {
  return ReadBack(r);
}

void Lmx2820Model::SetReg(int r, uint16_t v) {
  if (r < 0 || r >= kRegs) return;
  regs_[r] = v;
  if (r == kLockReg) lockForced_ = true;
  if (r == kTempReg) temperature_ = v & 0x07FF;
}

bool Lmx2820Model::InReset() const {
  return regs_[0] & 0x0002;
}
bool Lmx2820Model::PoweredDown() const {
  return (regs_[0] & 0x0001) || !enabled_;
}

double Lmx2820Model::VcoMHz() const {
  const double n = regs_[36] & 0x7FFF;
  const uint32_t num = static_cast<uint32_t>(regs_[42]) << 16 | regs_[43];
  const uint32_t den = static_cast<uint32_t>(regs_[38]) << 16 | regs_[39];
  const double frac = den == 0 ? 0.0 : static_cast<double>(num) / den;
  return kPfdMHz * (n + frac);
}

bool Lmx2820Model::Locked() const {
  if (lockForced_) return (regs_[kLockReg] >> 14) == 2;
  if (InReset() || PoweredDown()) return false;
  const double vco = VcoMHz();
  return vco >= kVcoMinMHz && vco <= kVcoMaxMHz;
}

void Lmx2820Model::SetTemperatureCode(int code) {
  temperature_ = code & 0x07FF;
}
int Lmx2820Model::WritesSeen() const {
  return writes_;
}
int Lmx2820Model::WritesWhileDisabled() const {
  return writesDisabled_;
}
std::vector<int> Lmx2820Model::WriteOrder() const {
  return order_;
}

}  // namespace sim
