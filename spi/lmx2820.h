// LMX2820 register access, initialisation from clockregistry.csv, dump and board marker.
#pragma once

#include <functional>
#include <string>

#include "spi/lmx2820_regs.h"
#include "spi/register_image.h"

// What a configured board returns in R112: the R112 entry of the shipped clockregistry.csv.
constexpr int kBoardMarker = 0x5A5A;
constexpr int kNumPllRegs = 123;

// The last R0 the reset and power-down paths wrote (lmx::kR0Run at start): what they write the
// next time with their own bit changed.
int R0Image();
void SetR0Image(int value);

// Back to the values the program starts with (tests call it between cases).
void ResetLmx2820State();
int pll_write(int reg, int value);
// The register image as this program last wrote it (not read back from the chip), into
// values[0..122]; false when some register was never written since start.
bool WrittenRegisterImage(int values[]);
// One register read. A read that failed (a failed transfer, fewer than its two bytes back) is
// no value: false, and *value is left as it was.
bool pll_try_read(int reg, int* value);
// The register value, or kPllReadFailed when the read failed (pll_try_read).
constexpr int kPllReadFailed = -1;
int pll_read(int reg);
// A 32-bit value held in two registers (PLL_NUM, PLL_DEN): the low half first, then the high.
void pll_write_split(int lowReg, int highReg, unsigned value);
// Read-modify-write of one field; when the read fails the write is skipped (it would put the
// other fields' bits from nowhere into the register) and logged. false then.
bool set_reg_value(int reg, int value, int mask, int shift);
// Read-modify-write of one field of the register map (lmx2820_regs.h).
bool set_field(const lmx::Field& field, int value);
void init_PLL_2820();
void LMX2820_pll_dump();
int detect_EVM();
// The phase-detector frequency, in MHz, that a register image sets up from the board's
// oscillator (reg(n) gives register n as the image has it); 0 when the image sets a divider of
// 0 or a multiplier the chip does not have (0 or 2). The frequency plan and the simulated
// chip assume lmx::kPhaseDetectorMhz.
double PhaseDetectorMhz(const std::function<int(int)>& reg);
// "" when the image's phase-detector frequency is the one the plan assumes; otherwise the
// fields of the reference path with their values and the frequency they make, for a refusal.
std::string ReferencePathMismatch(const std::function<int(int)>& reg);

// One read of the lock-detect field: true when the synthesizer reports lock (false also when
// the read failed; pll_read_lock tells the two apart).
bool pll_locked();
bool pll_read_lock(bool* locked);  // false: the read failed, *locked unchanged
// One read of the temperature sensor, in degrees Celsius (NaN when the read failed).
double pll_temperature();
bool pll_read_temperature(double* celsius);  // false: the read failed, *celsius unchanged
// The synthesizer's rated operating temperature range, in degrees Celsius.
constexpr double kRatedMinCelsius = -40;
constexpr double kRatedMaxCelsius = 85;
