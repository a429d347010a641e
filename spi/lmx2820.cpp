// LMX2820 register access: 24-bit words (read bit, 7-bit register, 16 data bits) on chip
// select line 10, initialisation from the register image file, the register dump and the
// board marker check.
#include "spi/lmx2820.h"

#include <cstdio>
#include <limits>

#include "core/log.h"
#include "core/runtime.h"
#include "spi/bus.h"
#include "spi/spi.h"
#include "usb/connection.h"

namespace {

constexpr LogModule kLog("lmx2820");
constexpr int kDumpRows = 18;
constexpr int kDumpColumns = 7;

struct Lmx2820State {
  int r0Image = lmx::kR0Run;
  unsigned char pllRx[2] = {};    // every register read lands here; first byte = high byte
  int written[kNumPllRegs] = {};  // 1 + the last value written to each register; 0: never
};
Lmx2820State lmxState;
unsigned char (&pllRx)[2] = lmxState.pllRx;
int (&written)[kNumPllRegs] = lmxState.written;

}  // namespace

void ResetLmx2820State() {
  lmxState = {};
}

int R0Image() {
  return lmxState.r0Image;
}

void SetR0Image(int value) {
  lmxState.r0Image = value;
}

int pll_write(int reg, int value) {
  const unsigned char word[3] = {static_cast<unsigned char>(reg & lmx::kAddressMask),
                                 static_cast<unsigned char>((value >> 8) & 0xFF),
                                 static_cast<unsigned char>(value & 0xFF)};
  wrt_SPI(3, word, LINE_CS_2820);
  const int r = reg & lmx::kAddressMask;
  if (r < kNumPllRegs) written[r] = 1 + (value & 0xFFFF);
  return 0;
}

bool WrittenRegisterImage(int values[]) {
  for (int r = 0; r < kNumPllRegs; ++r) {
    if (written[r] == 0) return false;
    values[r] = written[r] - 1;
  }
  return true;
}

void pll_write_split(int lowReg, int highReg, unsigned value) {
  pll_write(lowReg, static_cast<int>(value & 0xFFFF));
  pll_write(highReg, static_cast<int>((value >> 16) & 0xFFFF));
}

bool pll_try_read(int reg, int* value) {
  // The register number with the read bit goes out and the two data bytes come back while
  // the chip stays selected. The buffer is cleared first: after a short read its missing
  // bytes would otherwise be the previous read's.
  const unsigned char request =
      static_cast<unsigned char>((reg & lmx::kAddressMask) | lmx::kReadBit);
  pllRx[0] = pllRx[1] = 0;
  const unsigned long failures = BusTransferFailures();
  const uint32_t got = spi_exchange(LINE_CS_2820, &request, 1, pllRx, 2, 0);
  if (got != 2) kLog.Error("oops! Bytes Returned: %d\n", static_cast<int>(got));
  if (got != 2 || BusTransferFailures() != failures) return false;
  *value = (pllRx[0] << 8) | pllRx[1];
  return true;
}

int pll_read(int reg) {
  int value = kPllReadFailed;
  pll_try_read(reg, &value);
  return value;
}

bool set_reg_value(int reg, int value, int mask, int shift) {
  int current = 0;
  if (!pll_try_read(reg, &current)) {
    kLog.Error("R%d could not be read: its field write is skipped\n", reg & lmx::kAddressMask);
    return false;
  }
  const int updated = (current & ~(mask << shift)) | ((value & mask) << shift);
  pll_write(reg, updated);
  return true;
}

bool set_field(const lmx::Field& field, int value) {
  return set_reg_value(field.reg, value, field.mask(), field.shift);
}

void init_PLL_2820() {
  pll_write(lmx::kR0, lmx::kR0ResetBit);
  Delay(0.1);

  // A whole image always: a missing or broken file falls back to the built-in copy, so the
  // chip never gets made-up values and never lacks the board marker.
  for (const auto& [reg, value] : LoadRegisterImage(RegisterImageCandidates()).entries) {
    pll_write(reg, value);
  }
  Delay(0.01);
}

void LMX2820_pll_dump() {
  int values[kNumPllRegs];
  for (int r = 0; r < kNumPllRegs; ++r) values[r] = pll_read(r);

  // Column-major: row r shows R(r), R(r+18), ... R(r+108).
  for (int row = 0; row < kDumpRows; ++row) {
    for (int col = 0; col < kDumpColumns; ++col) {
      const int reg = row + kDumpRows * col;
      if (reg < kNumPllRegs) kLog.Info("R%03d:%04x  ", reg, values[reg] & 0xFFFF);
      if (col == kDumpColumns - 2 && row == kDumpRows - 1) kLog.Info("\n");
    }
    kLog.Info("\n");
  }
}

namespace {
int FieldOf(const std::function<int(int)>& reg, const lmx::Field& f) {
  return (reg(f.reg) >> f.shift) & f.mask();
}
}  // namespace

double PhaseDetectorMhz(const std::function<int(int)>& reg) {
  const int doubler = FieldOf(reg, lmx::kOscDoubler);
  const int multiplier = FieldOf(reg, lmx::kMultiplier);
  const int r = FieldOf(reg, lmx::kRDivider);
  const int preR = FieldOf(reg, lmx::kPreRDivider);
  if (r == 0 || preR == 0 || multiplier == 0 || multiplier == 2) return 0;
  return lmx::kOscInMhz * (doubler ? 2 : 1) / preR * multiplier / r;
}

std::string ReferencePathMismatch(const std::function<int(int)>& reg) {
  const double mhz = PhaseDetectorMhz(reg);
  if (mhz == lmx::kPhaseDetectorMhz) return "";
  char text[320];
  std::snprintf(text, sizeof text,
                "its reference path (OSC_2X %d in R11, PLL_R_PRE %d in R14, MULT %d in R12, "
                "PLL_R %d in R13) makes a phase-detector frequency of %g MHz from the %g MHz "
                "oscillator, where the frequency plan is made for %g MHz",
                FieldOf(reg, lmx::kOscDoubler), FieldOf(reg, lmx::kPreRDivider),
                FieldOf(reg, lmx::kMultiplier), FieldOf(reg, lmx::kRDivider), mhz, lmx::kOscInMhz,
                lmx::kPhaseDetectorMhz);
  return text;
}

bool pll_read_lock(bool* locked) {
  int value = 0;
  if (!pll_try_read(lmx::kLockDetect, &value)) return false;
  *locked = (value & lmx::kLockMask) == lmx::kLocked;
  return true;
}

bool pll_locked() {
  bool locked = false;
  pll_read_lock(&locked);
  return locked;
}

bool pll_read_temperature(double* celsius) {
  int value = 0;
  if (!pll_try_read(lmx::kTemperature, &value)) return false;
  const int code = value & lmx::kTemperatureMask;
  *celsius = static_cast<float>(code) * 0.85f - 415.0f;
  return true;
}

double pll_temperature() {
  double celsius = std::numeric_limits<double>::quiet_NaN();
  pll_read_temperature(&celsius);
  return celsius;
}

int detect_EVM() {
  int marker = 0;
  // No answer is no marker: the board is not taken as configured.
  if (!pll_try_read(lmx::kMarker, &marker)) return 0;
  if (marker == 0) return 0;
  if (marker == kBoardMarker) return 1;
  return 2;
}
