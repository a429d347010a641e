// The frequency plan. A requested frequency becomes the LMX2820's output sources, channel
// divider codes and fractional-N setting. Every value is shown on the debug panel first and the
// register writes take it back from there, so the debug panel always holds the live plan and
// the manual path (editing one parameter there) starts from what the chip really has.

#include "clock/plan.h"

#include <cmath>

#include "core/log.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/typed_ctrl.h"
#include "panel/uir.h"
#include "signal/switch.h"
#include "spi/lmx2820.h"

const int kChannelDividers[7] = {2, 4, 8, 16, 32, 64, 128};

namespace {

constexpr LogModule kLog("plan");

struct PlanState {
  unsigned changesBegun = 0;   // frequency changes begun since start-up
  bool settling = false;       // a change is running now
  int band = 0;                // 1 while the last setFrequency lay in the doubler band
  int outputSource = 0;        // output A's source: lmx::kSrc*
  int baseDenominator = 1000;  // fractional denominator before reduction
};
PlanState plan;

}  // namespace

unsigned FrequencyChangesBegun() {
  return plan.changesBegun;
}

bool FrequencySettling() {
  return plan.settling;
}

int DoublerBand() {
  return plan.band;
}

int BaseDenominator() {
  return plan.baseDenominator;
}

void SetBaseDenominator(int denominator) {
  plan.baseDenominator = denominator;
}

void ResetPlanState() {
  plan = {};
}

namespace {

// Above this the VCO doubler feeds both outputs: the VCO maximum, in GHz.
constexpr double kDoublerGhz = lmx::kVcoMaxMhz / 1000;
// The phase-detector frequency the register image sets up; an import that sets up another is
// refused (ReferencePathMismatch).
constexpr double kPfdHz = lmx::kPhaseDetectorMhz * 1e6;
constexpr double kOutBMinMhz = 50;     // output B is never divided below this
constexpr double kNTolerance = 1e-10;  // rounding error allowed below a grid point of Nreal

using lmx::kR0Run;
using lmx::kSrcChannelDivider;
using lmx::kSrcDoubler;
using lmx::kSrcVco;
using lmx::kVcoMaxMhz;

void ColourVcoAndN(double fVcoHz, unsigned n) {
  SetCtrlAttribute(panelDebug, PANELDEBUG_F_VCO, ATTR_TEXT_BGCOLOR,
                   (fVcoHz > lmx::kVcoMaxMhz * 1e6 + 1 || fVcoHz < lmx::kVcoMinMhz * 1e6 - 1)
                       ? VAL_RED
                       : VAL_WHITE);
  SetCtrlAttribute(panelDebug, PANELDEBUG_N_DIVIDER, ATTR_TEXT_BGCOLOR,
                   n < 26 ? VAL_RED : VAL_WHITE);
}

// Shows an unsigned value in a debug control and returns what the control then holds.
// The debug panel shows N, numerator and denominator, and the chip gets them as the panel holds
// them. False when the panel cannot take or give back the value (not loaded): then there is no
// value to write, and 0 must not reach the chip as N.
bool ShowAndReadBack(int control, unsigned value, unsigned* held) {
  return SetCtrlVal(panelDebug, control, value) >= 0 && GetCtrlVal(panelDebug, control, held) >= 0;
}

}  // namespace

PlanA PlanFor(double ghz, int baseDen, int band) {
  PlanA p;
  if (baseDen <= 0) baseDen = 1000;
  p.mhz = ghz * 1000;

  // Output A: the largest channel divider that keeps the VCO at or below its maximum. The
  // thresholds are the exact quotients 11300 / divider, the same rule as output B's: with the
  // integer quotients (1412, 706, ...) a frequency just below an exact quotient took the next
  // smaller divider and a VCO under 5650 MHz, where the synthesizer cannot lock.
  const double f = p.mhz;
  if (f >= kVcoMaxMhz / 2) {
    p.divider = 1;
    p.code = 0;
    p.source = 1;
  } else {
    p.code = 0;
    for (int c = 0; c < 7; ++c) {
      if (f < kVcoMaxMhz / kChannelDividers[c]) p.code = c;
    }
    p.divider = kChannelDividers[p.code];
    p.source = 0;
  }

  p.nReal = ghz * 1e9 / kPfdHz * p.divider;

  // The doubler doubles the VCO's grid step as well; a twice finer fraction keeps every output
  // frequency of the chosen resolution on the grid there too (the even steps reduce to the
  // very same fraction).
  p.den = static_cast<unsigned long long>(baseDen) * (band ? 2 : 1);
  const unsigned long long den = p.den;

  // N and the numerator come from one truncation of Nreal x den. The double product can land a
  // rounding error below a grid point, which would drop a whole grid step; the same tolerance
  // as N has always had (10^-10 on Nreal, far below one step of either resolution) keeps grid
  // frequencies exact, and values off the grid still truncate.
  const unsigned long long whole =
      static_cast<unsigned long long>((p.nReal + kNTolerance) * static_cast<double>(den));
  p.n = static_cast<int>(whole / den);
  p.num = whole % den;
  // Near-integer guard: a value less than a tenth of a grid step below a whole N is that N
  // (a frequency summed from decimal steps lands there). The numerator is dropped and N
  // carried up, so the chip gets the whole N and not one below it.
  const unsigned long long d10 = 10ULL * den;
  const unsigned long long tenths =
      static_cast<unsigned long long>((p.nReal + kNTolerance) * static_cast<double>(d10));
  if (tenths % d10 == d10 - 1) {
    p.num = 0;
    p.n = static_cast<int>(tenths / d10) + 1;
  }

  // The chip takes any fraction; reducing by 2, 3 and 5 keeps the words small for the grids
  // in use (powers of ten).
  unsigned long long rn = p.num;
  unsigned long long rd = den;
  bool changed = true;
  while (changed) {
    changed = false;
    if (rn % 2 == 0 && rd % 2 == 0) {
      rn /= 2;
      rd /= 2;
      changed = true;
    }
    if (rn % 3 == 0 && rd % 3 == 0) {
      rn /= 3;
      rd /= 3;
      changed = true;
    }
    if (rn % 5 == 0 && rd % 5 == 0) {
      rn /= 5;
      rd /= 5;
      changed = true;
    }
  }
  p.reducedNum = rn;
  p.reducedDen = rd;

  p.fVcoHz = (p.n + static_cast<double>(p.num) / static_cast<double>(den)) * kPfdHz;
  return p;
}

namespace {
// The plan of every frequency change: the debug panel's log shows it; standard error only with
// --verbose. Named by no module, as the debug panel's lines are.
constexpr LogModule kPlanLog("");
}  // namespace

void setFrequency(double f) {
  ++plan.changesBegun;
  plan.settling = true;
  // Every caller should stay inside the entry's range, but a value outside it has no plan
  // (output B's search has no lower end), so it is brought inside here, whoever calls.
  if (!(f >= kMinGhz)) f = kMinGhz;  // also catches NaN
  if (f > kMaxGhz) f = kMaxGhz;

  kPlanLog.Debug("f: %f\n", f);
  history::NoteFrequency(f);

  plan.band = f > kDoublerGhz ? 1 : 0;
  SetCtrlVal(panelDebug, PANELDEBUG_BAND, plan.band ? "11 ~ 22" : "0.1 ~ 11");
  const double base = plan.band ? f * 0.5 : f;
  SetCtrlVal(panelMore, PANELMORE_DOUBLER_USED, plan.band);

  if (plan.band) {
    set_field(lmx::kOutAMux, kSrcDoubler);
    set_field(lmx::kOutBMux, kSrcDoubler);
    plan.outputSource = kSrcDoubler;
  }

  setBaseFreq(base);

  // The pattern generator must restart on the new clock.
  CB_Reset();
  plan.settling = false;
}

bool setBaseFreq(double f) {
  // The base frequency of every plan lies in 0.05..11.3 GHz (the doubler halves the upper
  // band); keep direct callers there too.
  if (!(f >= kMinGhz)) f = kMinGhz;
  if (f > kDoublerGhz) f = kDoublerGhz;

  const PlanA p = PlanFor(f, plan.baseDenominator, plan.band);

  kPlanLog.Debug("Simplify: %f / %f = %d / %d\n", static_cast<double>(p.num),
                 static_cast<double>(p.den), static_cast<int>(p.reducedNum),
                 static_cast<int>(p.reducedDen));

  SetCtrlVal(panelDebug, PANELDEBUG_F_VCO, p.fVcoHz / 1e6);

  unsigned n = 0, num = 0, den = 0;
  if (!ShowAndReadBack(PANELDEBUG_N_DIVIDER, static_cast<unsigned>(p.n), &n) ||
      !ShowAndReadBack(PANELDEBUG_N_FRAC_NUMERATOR, static_cast<unsigned>(p.reducedNum), &num) ||
      !ShowAndReadBack(PANELDEBUG_N_FRAC_DENOMINATOR, static_cast<unsigned>(p.reducedDen), &den)) {
    kLog.Error(
        "frequency plan for %.9f GHz not written: the debug panel holds no N, numerator "
        "or denominator to read back",
        f);
    return false;
  }
  pll_write(lmx::kNDivider, static_cast<int>(n & lmx::kNMask));
  pll_write(lmx::kR0, kR0Run);

  pll_write_split(lmx::kNumLow, lmx::kNumHigh, num);
  pll_write_split(lmx::kDenLow, lmx::kDenHigh, den);

  SetCtrlVal(panelDebug, PANELDEBUG_CHANNEL_DIVIDER_A, static_cast<unsigned>(p.code));
  SetCtrlVal(panelDebug, PANELDEBUG_CHANNEL_DIVIDER_B, static_cast<unsigned>(p.code));
  unsigned codeA = 0;
  GetCtrl<PANELDEBUG, PANELDEBUG_CHANNEL_DIVIDER_A>(&codeA);
  set_field(lmx::kChannelDivA, static_cast<int>(codeA & 7));

  SetCtrlVal(panelDebug, PANELDEBUG_BASE_FREQ, f);

  if (plan.band == 0) {
    set_field(lmx::kOutAMux, p.source);
    set_field(lmx::kOutBMux, p.source);
    plan.outputSource = p.source;
  }

  Divide_B_freq(p.mhz);

  pll_write(lmx::kR0, kR0Run);

  ColourVcoAndN(p.fVcoHz, static_cast<unsigned>(p.n));
  return true;
}

void Divide_B_freq(double F) {
  unsigned k0 = 0;
  GetCtrl<PANELMAIN, PANELMAIN_B_DIVIDER>(&k0);
  int k = static_cast<int>(k0);

  if (k == 0) {
    // Output B keeps output A's source and divider: it shows the requested frequency.
    SetCtrlVal(panelMain, PANELMAIN_B_Freq, F / 1000 * std::ldexp(1.0, plan.band));
  } else {
    double fb = F / std::ldexp(1.0, k - plan.band);
    // Lower the operator's choice while it would go below 50 MHz; at k = band flag output B
    // runs at the base frequency itself, so the search never needs to go further.
    while (fb < kOutBMinMhz && k > plan.band) {
      k = k - 1;
      fb = F / std::ldexp(1.0, k - plan.band);
    }
    SetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, static_cast<unsigned>(k));

    // Output B's thresholds are the exact quotients 11300 / divider.
    int code = 0;
    for (int c = 1; c <= 6; ++c) {
      if (fb < kVcoMaxMhz / kChannelDividers[c]) code = c;
    }
    if (F == kVcoMaxMhz) code = k - 1 - plan.band;

    SetCtrlVal(panelMain, PANELMAIN_B_Freq, fb / 1000);
    // A negative code occurs only at 22.6 GHz with clock/2, where output B takes the VCO
    // and the divider setting does not matter.
    if (code >= 0)
      SetCtrlVal(panelDebug, PANELDEBUG_CHANNEL_DIVIDER_B, static_cast<unsigned>(code));
    set_field(lmx::kOutBMux, fb > lmx::kVcoMinMhz ? kSrcVco : kSrcChannelDivider);
  }

  unsigned codeB = 0;
  GetCtrl<PANELDEBUG, PANELDEBUG_CHANNEL_DIVIDER_B>(&codeB);
  set_field(lmx::kChannelDivB, static_cast<int>(codeB & 7));
}

void PLL_Param(int control) {
  unsigned v = 0;
  switch (control) {
    case PANELDEBUG_N_FRAC_DENOMINATOR:
      GetCtrlVal(panelDebug, control, &v);
      pll_write_split(lmx::kDenLow, lmx::kDenHigh, v);
      break;
    case PANELDEBUG_N_FRAC_NUMERATOR:
      GetCtrlVal(panelDebug, control, &v);
      pll_write_split(lmx::kNumLow, lmx::kNumHigh, v);
      break;
    case PANELDEBUG_N_DIVIDER:
      GetCtrlVal(panelDebug, control, &v);
      pll_write(lmx::kNDivider, static_cast<int>(v & lmx::kNMask));
      pll_write(lmx::kR0, kR0Run);
      break;
    case PANELDEBUG_CHANNEL_DIVIDER_B:
      GetCtrlVal(panelDebug, control, &v);
      set_field(lmx::kChannelDivB, static_cast<int>(v & 7));
      break;
    case PANELDEBUG_CHANNEL_DIVIDER_A:
      GetCtrlVal(panelDebug, control, &v);
      set_field(lmx::kChannelDivA, static_cast<int>(v & 7));
      break;
    default:
      break;
  }
}

int CB_PLL_Param(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
                 int /*eventData2*/) {
  if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;

  PLL_Param(control);

  unsigned n = 0, num = 0, den = 0;
  GetCtrl<PANELDEBUG, PANELDEBUG_N_DIVIDER>(&n);
  GetCtrl<PANELDEBUG, PANELDEBUG_N_FRAC_NUMERATOR>(&num);
  GetCtrl<PANELDEBUG, PANELDEBUG_N_FRAC_DENOMINATOR>(&den);
  const double fVco = (n + static_cast<double>(num) / den) * kPfdHz;
  SetCtrlVal(panelDebug, PANELDEBUG_F_VCO, fVco / 1e6);

  int divider = 1;
  if (plan.outputSource == kSrcChannelDivider) {
    unsigned code = 0;
    GetCtrl<PANELDEBUG, PANELDEBUG_CHANNEL_DIVIDER_A>(&code);
    divider = kChannelDividers[code > 6 ? 6 : code];
  }
  const double out = fVco / divider;
  SetCtrlVal(panelDebug, PANELDEBUG_BASE_FREQ, out / 1e9);

  SetCtrlAttribute(panelDebug, PANELDEBUG_BASE_FREQ, ATTR_TEXT_BGCOLOR,
                   (out < 1e7 || out > kMaxGhz * 1e9) ? VAL_RED : VAL_WHITE);
  ColourVcoAndN(fVco, n);
  return 0;
}
