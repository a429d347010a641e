// The list mode's engine. A run is a small state machine on the More panel's LIST_TIMER: a
// tick either ends a dwell and runs the next step (the frequency change, the amplitude, the
// first lock read), or reads the lock once more while a step waits for it. The timer is armed
// for what is left of the wait at hand, and a tick that comes early re-arms for the rest, so a
// dwell lasts at least its length whatever the timer's accuracy.
#include "clock/list.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdio>
#include <map>
#include <utility>

#include "clock/plan.h"
#include "core/runtime.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "spi/lmx2820.h"

namespace list {
namespace {

constexpr double kPfdHz = 2e8;
// The smallest interval the timer is armed with: the next tick as soon as the event loop has
// turned (the timers tick at most every millisecond).
constexpr double kNextTurn = 1e-6;

enum class Wait { None, Lock, Dwell };

struct ListState {
  std::vector<double> ghz;
  std::vector<double> dwells{1.0};
  std::vector<double> volts;
  int count = 1;
  Trigger trigger = Trigger::Immediate;
  Mode mode = Mode::Fixed;

  Phase phase = Phase::Idle;
  Wait wait = Wait::None;
  std::size_t index = 0;  // point in effect (0-based)
  int repetition = 0;     // 1-based once a step ran
  int step = 0;           // 1-based point in effect, 0 before the first step
  double started = 0;     // Timer() at INIT
  double stepBegun = 0;   // Timer() before the step's first write
  double firstLockRead = 0;
  double dwellBegun = 0;  // Timer() at the dwell's start
  double dwellEnd = 0;
  std::deque<Record> records;
  std::vector<Record> latest;       // per point, its newest record (step 0: none yet)
  std::vector<Record> recordsView;  // records as a vector, rebuilt when asked
  bool viewStale = true;
};
ListState state;

std::map<int, std::function<void()>> observers;
int nextObserver = 1;

void Notify() {
  state.viewStale = true;
  // Copied: an observer may remove itself.
  const auto copy = observers;
  for (const auto& [id, fn] : copy) fn();
}

void Arm(double seconds) {
  SetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_INTERVAL, std::max(seconds, kNextTurn));
  SetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_ENABLED, 1);
}

void Disarm() {
  SetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_ENABLED, 0);
}

double DwellOf(std::size_t i) {
  return state.dwells.size() == 1 ? state.dwells[0] : state.dwells[i];
}

bool Within(double v, double lo, double hi) {
  const double tolerance = 1e-12 * std::max(std::fabs(lo), std::fabs(hi));
  return v >= lo - tolerance && v <= hi + tolerance;
}

void AmplitudeRange(double* lo, double* hi) {
  GetCtrlAttribute(panelMain, PANELMAIN_DATA_AMPLITUDE, ATTR_MIN_VALUE, lo);
  GetCtrlAttribute(panelMain, PANELMAIN_DATA_AMPLITUDE, ATTR_MAX_VALUE, hi);
}

bool AmplitudesInRange(const std::vector<double>& volts) {
  double lo = 0, hi = 0;
  AmplitudeRange(&lo, &hi);
  return std::all_of(volts.begin(), volts.end(), [&](double v) { return Within(v, lo, hi); });
}

// A frequency as the entry box holds it: at the digits it shows (the resolution's), so that
// the panel, a FREQ? and the board agree on the point in effect.
double AsEntered(double ghz) {
  int precision = 3;
  GetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_PRECISION, &precision);
  const double scale = std::pow(10.0, precision);
  return std::clamp(std::round(ghz * scale) / scale, kMinGhz, kMaxGhz);
}

unsigned DebugUnsigned(int control) {
  unsigned v = 0;
  GetCtrlVal(panelDebug, control, &v);
  return v;
}

// The plan as the debug panel holds it now: what was written to the chip.
void TakePlan(double ghz, Record* r) {
  r->n = DebugUnsigned(PANELDEBUG_N_DIVIDER);
  r->numerator = DebugUnsigned(PANELDEBUG_N_FRAC_NUMERATOR);
  r->denominator = DebugUnsigned(PANELDEBUG_N_FRAC_DENOMINATOR);
  r->doubler = DoublerBand() != 0;
  const double base = r->doubler ? ghz / 2 : ghz;
  r->divider = PlanFor(base, BaseDenominator(), DoublerBand()).divider;
  const double den = r->denominator == 0 ? 1.0 : static_cast<double>(r->denominator);
  const double vco = (r->n + r->numerator / den) * kPfdHz;
  r->planHz = vco / r->divider * (r->doubler ? 2 : 1);
}

void Keep(const Record& r) {
  state.records.push_back(r);
  while (state.records.size() > kMaxRecords) state.records.pop_front();
}

void BeginDwell(bool locked, double now) {
  Record& r = state.records.back();
  r.locked = locked;
  r.settleSeconds = now - state.stepBegun;
  r.dwellStart = now - state.started;
  state.dwellBegun = now;
  const double dwell = DwellOf(state.index);
  state.dwellEnd = now + dwell;
  if (dwell >= kTemperatureReadDwell) {
    r.temperature = pll_temperature();
    history::NoteTemperature(r.temperature);
  }
  state.wait = Wait::Dwell;
  if (state.index < state.latest.size()) state.latest[state.index] = r;
  Arm(state.dwellEnd - Timer());
  Notify();
}

void ReadLock() {
  const double now = Timer();
  const bool locked = pll_locked();
  history::NoteLock(locked);
  if (locked || now - state.firstLockRead >= kLockTimeout) {
    BeginDwell(locked, Timer());
    return;
  }
  state.wait = Wait::Lock;
  Arm(kLockPollSeconds);
}

void RunStep() {
  const std::size_t i = state.index;
  const double ghz = AsEntered(state.ghz[i]);
  state.step = static_cast<int>(i) + 1;
  Record r;
  r.step = state.step;
  r.repetition = state.repetition;
  r.requestedHz = state.ghz[i] * 1e9;
  r.amplitudeV = std::nan("");
  r.temperature = std::nan("");

  state.stepBegun = Timer();
  // As the staircase steps: the entry shows the point, and the change runs as every frequency
  // change does (plan, output B, pattern reset).
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, ghz);
  SetCtrlVal(panelMain, PANELMAIN_FREQ_BIG, ghz);
  setFrequency(ghz);
  TakePlan(ghz, &r);
  if (!state.volts.empty()) {
    const double v = state.volts.size() == 1 ? state.volts[0] : state.volts[i];
    // Through the slide's callback, as the operator's change is written.
    OperatorSetValue(panelMain, PANELMAIN_DATA_AMPLITUDE, v, true);
    float shown = 0;
    GetCtrlVal(panelMain, PANELMAIN_DATA_AMPLITUDE, &shown);
    r.amplitudeV = shown;
  }
  history::NoteMarker(history::kListStep);
  Keep(r);
  state.firstLockRead = Timer();
  ReadLock();
}

void Finish() {
  Disarm();
  state.phase = Phase::Idle;
  state.wait = Wait::None;
}

// The dwell in effect ends: its length is taken.
void EndDwell(double now) {
  if (state.wait == Wait::Dwell && !state.records.empty()) {
    state.records.back().dwellSeconds = now - state.dwellBegun;
    if (state.index < state.latest.size()) state.latest[state.index] = state.records.back();
  }
}

bool OutputsOn() {
  int outputs = 0;
  GetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, &outputs);
  return outputs != 0;
}

void Tick() {
  if (state.phase != Phase::Running) {
    Disarm();
    return;
  }
  // Outputs turned off meanwhile: the synthesizer is powered down and takes no frequency; the
  // list stops at the point in effect, as ABORt stops it.
  if (!OutputsOn()) {
    Abort();
    return;
  }
  const double now = Timer();
  switch (state.wait) {
    case Wait::Lock:
      ReadLock();
      return;
    case Wait::Dwell:
      if (now < state.dwellEnd) {
        Arm(state.dwellEnd - now);
        return;
      }
      EndDwell(now);
      ++state.index;
      if (state.index == state.ghz.size()) {
        state.index = 0;
        ++state.repetition;
        if (state.count > 0 && state.repetition > state.count) {
          // The last point stays in effect.
          state.repetition = state.count;
          state.index = state.ghz.size() - 1;
          Finish();
          Notify();
          return;
        }
      }
      RunStep();
      return;
    case Wait::None:
      state.repetition = 1;
      state.index = 0;
      RunStep();
      return;
  }
}

void Begin() {
  state.phase = Phase::Running;
  state.wait = Wait::None;
  // The first step on the next turn of the event loop: the command or click that started the
  // list returns first.
  Arm(kNextTurn);
}

}  // namespace

const char* RefusalText(Refusal r) {
  switch (r) {
    case Refusal::None:
      return "";
    case Refusal::OutOfRange:
      return "a point is out of range";
    case Refusal::TooManyPoints:
      return "more than 1000 points";
    case Refusal::NoList:
      return "no frequency list";
    case Refusal::DwellMismatch:
      return "the dwell list is neither one value nor one per point";
    case Refusal::AmplitudeMismatch:
      return "the amplitude list is neither one value nor one per point";
    case Refusal::NotListMode:
      return "the frequency mode is not LIST";
    case Refusal::OutputsOff:
      return "the outputs are off";
    case Refusal::Busy:
      return "the staircase or a list runs";
    case Refusal::NotWaiting:
      return "no list waits for a trigger";
  }
  return "";
}

Refusal SetFrequencies(const std::vector<double>& ghz) {
  if (ghz.size() > kMaxPoints) return Refusal::TooManyPoints;
  if (ghz.empty()) return Refusal::NoList;
  for (double f : ghz) {
    if (!Within(f, kMinGhz, kMaxGhz)) return Refusal::OutOfRange;
  }
  if (Busy()) return Refusal::Busy;
  state.ghz.clear();
  for (double f : ghz) state.ghz.push_back(std::clamp(f, kMinGhz, kMaxGhz));
  Notify();
  return Refusal::None;
}

Refusal SetDwells(const std::vector<double>& seconds) {
  if (seconds.size() > kMaxPoints) return Refusal::TooManyPoints;
  if (seconds.empty()) return Refusal::DwellMismatch;
  for (double s : seconds) {
    if (!Within(s, 0, kMaxDwellSeconds)) return Refusal::OutOfRange;
  }
  if (Busy()) return Refusal::Busy;
  state.dwells.clear();
  for (double s : seconds) state.dwells.push_back(std::clamp(s, 0.0, kMaxDwellSeconds));
  Notify();
  return Refusal::None;
}

Refusal SetAmplitudes(const std::vector<double>& volts) {
  if (volts.size() > kMaxPoints) return Refusal::TooManyPoints;
  if (!AmplitudesInRange(volts)) return Refusal::OutOfRange;
  if (Busy()) return Refusal::Busy;
  double lo = 0, hi = 0;
  AmplitudeRange(&lo, &hi);
  state.volts.clear();
  for (double v : volts) state.volts.push_back(std::clamp(v, lo, hi));
  Notify();
  return Refusal::None;
}

const std::vector<double>& Frequencies() {
  return state.ghz;
}
const std::vector<double>& Dwells() {
  return state.dwells;
}
const std::vector<double>& Amplitudes() {
  return state.volts;
}

void SetCount(int count) {
  state.count = std::max(count, 0);
  Notify();
}
int Count() {
  return state.count;
}

void SetTrigger(Trigger t) {
  state.trigger = t;
  Notify();
}
Trigger TriggerSource() {
  return state.trigger;
}

void SetMode(Mode m) {
  state.mode = m;
  if (m != Mode::List) Abort();
  Notify();
}
Mode FrequencyMode() {
  return state.mode;
}

Refusal Start() {
  if (state.mode != Mode::List) return Refusal::NotListMode;
  if (state.ghz.empty()) return Refusal::NoList;
  if (state.dwells.size() != 1 && state.dwells.size() != state.ghz.size()) {
    return Refusal::DwellMismatch;
  }
  if (state.volts.size() > 1 && state.volts.size() != state.ghz.size()) {
    return Refusal::AmplitudeMismatch;
  }
  // The bring-up may have lowered the amplitude's maximum since the list was given.
  if (!AmplitudesInRange(state.volts)) return Refusal::OutOfRange;
  int staircase = 0;
  GetCtrlVal(panelMore, PANELMORE_STAIRCASE_BUTTON, &staircase);
  // A list moves the frequency on the board, which the outputs being off forbids (as for the
  // staircase and a frequency change on the panel).
  if (!OutputsOn()) return Refusal::OutputsOff;
  if (staircase != 0 || Busy()) return Refusal::Busy;

  state.records.clear();
  state.latest.assign(state.ghz.size(), Record{});
  state.started = Timer();
  state.step = 0;
  state.repetition = 0;
  state.index = 0;
  if (state.trigger == Trigger::Bus) {
    state.phase = Phase::WaitingForTrigger;
    state.wait = Wait::None;
  } else {
    Begin();
  }
  Notify();
  return Refusal::None;
}

Refusal Fire() {
  if (state.phase != Phase::WaitingForTrigger) return Refusal::NotWaiting;
  Begin();
  Notify();
  return Refusal::None;
}

void Abort() {
  if (state.phase == Phase::Idle) return;
  const double now = Timer();
  EndDwell(now);
  if (state.wait == Wait::Lock) {
    // Stopped while it waited for the lock: recorded as not locked, its dwell never began.
    Record& r = state.records.back();
    r.settleSeconds = now - state.stepBegun;
    r.dwellStart = now - state.started;
  }
  Finish();
  Notify();
}

const Record* LatestRecord(std::size_t point) {
  if (point >= state.latest.size() || state.latest[point].step == 0) return nullptr;
  return &state.latest[point];
}

Phase State() {
  return state.phase;
}

bool Busy() {
  return state.phase != Phase::Idle;
}

int CurrentStep() {
  return state.step;
}

int CurrentRepetition() {
  return state.repetition;
}

const std::vector<Record>& Records() {
  if (state.viewStale) {
    state.recordsView.assign(state.records.begin(), state.records.end());
    state.viewStale = false;
  }
  return state.recordsView;
}

std::string CsvHeader() {
  return "step,repetition,requested_hz,plan_hz,n,numerator,denominator,divider,doubler,"
         "amplitude_v,settle_s,dwell_start_s,dwell_s,temperature_c,locked\n";
}

namespace {

void Put(std::string* out, const char* format, double v) {
  if (std::isnan(v)) return;  // not read: an empty field
  char buf[48];
  std::snprintf(buf, sizeof buf, format, v);
  // A decimal point whatever the locale.
  for (char* p = buf; *p != '\0'; ++p) {
    if (*p == ',') *p = '.';
  }
  *out += buf;
}

}  // namespace

std::string RecordsCsv() {
  std::string out = CsvHeader();
  const std::vector<Record>& records = Records();
  out.reserve(out.size() + records.size() * 96);
  const bool dwelling = state.phase == Phase::Running && state.wait == Wait::Dwell;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const Record& r = records[k];
    double dwell = r.dwellSeconds;
    // The dwell in effect lasts up to now.
    if (dwelling && k + 1 == records.size()) dwell = Timer() - state.dwellBegun;
    out += std::to_string(r.step) + ',' + std::to_string(r.repetition) + ',';
    Put(&out, "%.0f", r.requestedHz);
    out += ',';
    Put(&out, "%.3f", r.planHz);
    out += ',' + std::to_string(r.n) + ',' + std::to_string(r.numerator) + ',' +
           std::to_string(r.denominator) + ',' + std::to_string(r.divider) + ',' +
           (r.doubler ? '1' : '0') + ',';
    Put(&out, "%.4f", r.amplitudeV);
    out += ',';
    Put(&out, "%.6f", r.settleSeconds);
    out += ',';
    Put(&out, "%.6f", r.dwellStart);
    out += ',';
    Put(&out, "%.6f", dwell);
    out += ',';
    Put(&out, "%.2f", r.temperature);
    out += ',';
    out += r.locked ? '1' : '0';
    out += '\n';
  }
  return out;
}

int AddObserver(std::function<void()> fn) {
  const int id = nextObserver++;
  observers[id] = std::move(fn);
  return id;
}

void RemoveObserver(int id) {
  observers.erase(id);
}

int CB_ListTimer(int, int, int event, void*, int, int) {
  if (event == EVENT_TIMER_TICK) Tick();
  return 0;
}

void ResetListState() {
  state = {};
}

}  // namespace list
