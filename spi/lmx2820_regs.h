// The LMX2820 register map as this program uses it: every register it reads or writes by
// name, and every field it changes as (register, position, width). Writers take positions from
// here and nothing else; the frequency plan, the outputs, the bring-up and the debug panel all
// share it.
#pragma once

namespace lmx {

// A bit field of one register: width bits starting at bit shift.
struct Field {
  int reg;
  int shift;
  int width;
  constexpr int mask() const { return (1 << width) - 1; }  // unshifted
};

// ---- the SPI word: read bit and 7-bit register address, then 16 data bits, MSB first ------
constexpr int kReadBit = 0x80;
constexpr int kAddressMask = 0x7F;

// ---- whole registers ----------------------------------------------------------------------
constexpr int kR0 = 0;         // reset (bit 1), power-down (bit 0), FCAL_EN (bit 4)
constexpr int kNDivider = 36;  // PLL_N in bits 14:0
constexpr int kDenHigh = 38;   // PLL_DEN, upper and lower 16 bits
constexpr int kDenLow = 39;
constexpr int kNumHigh = 42;  // PLL_NUM, upper and lower 16 bits
constexpr int kNumLow = 43;
constexpr int kLockDetect = 74;   // lock detect in bits 15:14
constexpr int kTemperature = 76;  // temperature sensor code in bits 10:0
constexpr int kMarker = 112;      // holds the board marker after bring-up

// ---- R0 ---------------------------------------------------------------------------------
constexpr int kR0Run = 0x6470;  // calibration on, no reset, no power-down
constexpr int kR0ResetBit = 0x0002;
constexpr int kR0PowerDownBit = 0x0001;

// ---- fields -------------------------------------------------------------------------------
constexpr int kNMask = 0x7FFF;  // PLL_N within kNDivider
constexpr int kLockMask = 0xC000;
constexpr int kLocked = 0x8000;  // lock detect binary 10
constexpr int kTemperatureMask = 0x7FF;

constexpr Field kChannelDivA{32, 6, 3};  // CHDIVA: divide by 2 << code
constexpr Field kChannelDivB{32, 9, 3};  // CHDIVB
constexpr Field kOutAMux{78, 0, 2};      // output A source: kSrc* below
constexpr Field kOutBMux{79, 4, 2};      // output B source
constexpr Field kOutAPower{79, 1, 3};
constexpr Field kClockOutMute{79, 8, 1};  // 1 = the clock output powered down
constexpr Field kOutBPower{80, 6, 3};

// The reference path: OSCin (the board's oscillator), doubled by OSC_2X, divided by
// PLL_R_PRE, multiplied by MULT (1: bypassed), divided by PLL_R: the phase-detector frequency.
constexpr Field kOscDoubler{11, 4, 1};     // OSC_2X
constexpr Field kMultiplier{12, 10, 3};    // MULT
constexpr Field kRDivider{13, 5, 8};       // PLL_R
constexpr Field kPreRDivider{14, 0, 12};   // PLL_R_PRE
constexpr double kOscInMhz = 100;          // the board's reference oscillator
constexpr double kPhaseDetectorMhz = 200;  // what the frequency plan is made for

// Source codes of kOutAMux and kOutBMux.
constexpr int kSrcChannelDivider = 0;
constexpr int kSrcVco = 1;
constexpr int kSrcDoubler = 2;

// ---- the VCO ------------------------------------------------------------------------------
constexpr double kVcoMinMhz = 5650;
constexpr double kVcoMaxMhz = 11300;

}  // namespace lmx
