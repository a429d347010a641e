// Frequency entry on the main panel, the 1-2.5-5 step series, the resolution choice and the
// staircase sweep of the "More" panel. All of them reach the chip through setFrequency.

#include "clock/entry.h"

#include <algorithm>
#include <cmath>

#include "clock/list.h"
#include "clock/plan.h"
#include "core/runtime.h"
#include "core/log.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/typed_ctrl.h"
#include "panel/uir.h"

namespace {

struct EntryState {
  bool setupChanged = false;
  bool refocus = false;
};
EntryState entry;

}  // namespace

void ResetEntryState() {
  entry = {};
}

bool SetupChanged() {
  return entry.setupChanged;
}
void SetSetupChanged(bool changed) {
  entry.setupChanged = changed;
}
bool RefocusRequested() {
  return entry.refocus;
}
void SetRefocusRequest(bool requested) {
  entry.refocus = requested;
}

namespace {

constexpr double kMinStepGhz = 0.001;  // increment used while the step control is 0 or less
// How close to the end a sweep must come to stop: 1000 double-precision epsilons, in GHz.
constexpr double kSweepMargin = 2.220446049250313e-13;

void ApplyFrequencyControl() {
  double read = 0;
  GetCtrl<PANELMAIN, PANELMAIN_FREQUENCY>(&read);
  double f = read;
  if (f > 100) f = f / 1000;  // typed in MHz

  double lo = kMinGhz, hi = kMaxGhz;
  GetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_MIN_VALUE, &lo);
  GetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_MAX_VALUE, &hi);
  f = std::max(f, lo);
  f = std::min(f, hi);
  if (f != read) SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, f);

  // Redraw before timing so TOOK measures the reprogramming alone.
  ProcessDrawEvents();
  const double start = Timer();
  setFrequency(f);
  if (debugPanelShown) {
    SetCtrlVal(panelDebug, PANELDEBUG_TOOK, static_cast<float>(Timer() - start));
  }

  SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY);
  SetCtrlVal(panelMain, PANELMAIN_FREQ_BIG, f);
}

void ApplyStepControl() {
  double s = 0;
  GetCtrl<PANELMAIN, PANELMAIN_FREQUENCY_STEP>(&s);
  if (s <= 0) s = kMinStepGhz;  // the control keeps its own value
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_INCR_VALUE, s);
}

void ApplyStepSeries() {
  short c = 0;
  GetCtrl<PANELMAIN, PANELMAIN_FREQ_STEP_INCR>(&c);
  const double s = StepFromIncrement(c);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY_STEP, s);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_INCR_VALUE, s);
  SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY_STEP);
  ProcessDrawEvents();
  SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY);
  ProcessDrawEvents();
  entry.refocus = true;
}

void StartOrStopStaircase() {
  int on = 0;
  double interval = 0;
  GetCtrl<PANELMORE, PANELMORE_STAIRCASE_BUTTON>(&on);
  GetCtrl<PANELMORE, PANELMORE_STAIRCASE_INTERVAL>(&interval);
  // Stopping always stops, whatever the interval shows; a sweep starts only with an interval
  // (without one the button keeps its state and a running sweep keeps its pace).
  if (!on) {
    SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, 0);
    return;
  }
  if (interval <= 0) return;
  // One sequence moves the frequency at a time: while a list runs the button springs back.
  if (list::Busy()) {
    SetCtrlVal(panelMore, PANELMORE_STAIRCASE_BUTTON, 0);
    return;
  }
  SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL, interval);
  SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, 1);
}

void ApplyResolution() {
  int r = 0;
  if (GetCtrl<PANELMORE, PANELMORE_EXTRA_PRECISION>(&r) < 0 || r <= 0) return;
  SetBaseDenominator(static_cast<int>(1e9 / r));

  // The display follows the resolution; the chip keeps its setting until the next change.
  const bool fine = r < 1000000;
  const int precision = fine ? 6 : 3;
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_PRECISION, precision);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQ_BIG, ATTR_PRECISION, precision);
  SetCtrlAttribute(panelMain, PANELMAIN_B_Freq, ATTR_PRECISION, precision);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_TEXT_POINT_SIZE, fine ? 10 : 13);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_DIG_DISP_LEFT, fine ? 446 : 454);
  SetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_DIG_DISP_WIDTH, fine ? 68 : 56);
  SetCtrlAttribute(panelMain, PANELMAIN_TXTMSG_GHZ, ATTR_LEFT, fine ? 514 : 510);
  SetCtrlAttribute(panelMain, PANELMAIN_TEXTMSG_TICK15, ATTR_VISIBLE, fine ? 0 : 1);
}

}  // namespace

double StepFromIncrement(short c) {
  static const double kMantissa[3] = {1.0, 2.5, 5.0};
  // floor(c / 3) and its remainder taken towards minus infinity, for every short.
  const int decade = static_cast<int>(std::floor(c / 3.0));
  const int m = ((c % 3) + 3) % 3;
  return std::pow(10.0, decade) * kMantissa[m];
}

int CB_FREQ(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
  if (event != EVENT_VAL_CHANGED) return 0;
  switch (control) {
    case PANELMAIN_FREQUENCY:
    case PANELMAIN_B_DIVIDER:
      ApplyFrequencyControl();
      entry.setupChanged = true;
      break;
    case PANELMAIN_FREQUENCY_STEP:
      ApplyStepControl();
      break;
    case PANELMAIN_FREQ_STEP_INCR:
      ApplyStepSeries();
      break;
    default:
      break;
  }
  SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY);
  return 0;
}

void ApplyFrequency() {
  ApplyFrequencyControl();
  SetActiveCtrl(panelMain, PANELMAIN_FREQUENCY);
}

void ShowSetupLoaded(const std::string& name) {
  SetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, name);
  SetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, 0);
  // A change made before the restore is no change of what was just loaded.
  entry.setupChanged = false;
}

int CB_UpdateMore(int panel, int control, int event, void* /*callbackData*/, int /*eventData1*/,
                  int /*eventData2*/) {
  if (event != EVENT_COMMIT || panel != panelMore) return 0;
  if (control == PANELMORE_STAIRCASE_BUTTON) {
    StartOrStopStaircase();
  } else if (control == PANELMORE_EXTRA_PRECISION) {
    ApplyResolution();
  }
  return 0;
}

int CB_Staircase(int /*panel*/, int /*control*/, int /*event*/, void* /*callbackData*/,
                 int /*eventData1*/, int /*eventData2*/) {
  double f = 0, end = 0;
  GetCtrl<PANELMAIN, PANELMAIN_FREQUENCY>(&f);
  GetCtrl<PANELMORE, PANELMORE_END_FREQ>(&end);

  // The direction is taken afresh each tick, so a step that crosses the end is followed by
  // steps back and forth across it until the operator stops the sweep.
  const double d = end > f ? 1.0 : -1.0;
  if (d * end - kSweepMargin > d * f) {
    double s = 0;
    GetCtrl<PANELMAIN, PANELMAIN_FREQUENCY_STEP>(&s);
    f = f + d * s;
    // A last step may overshoot the end by less than a step; beyond the entry's range there
    // is no plan, so the sweep stops at the range's edge instead.
    f = std::clamp(f, kMinGhz, kMaxGhz);
    SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, f);
    SetCtrlVal(panelMain, PANELMAIN_FREQ_BIG, f);
    setFrequency(f);
  } else {
    SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, 0);
    SetCtrlVal(panelMore, PANELMORE_STAIRCASE_BUTTON, 0);
  }
  return 0;
}
