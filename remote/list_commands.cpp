// The list mode over the remote port: the table (LIST:FREQ, LIST:DWEL, LIST:AMPL, LIST:COUN),
// the frequency mode, INIT, ABORt, the trigger and the record. A list given is refused whole
// when one point is out of range (-222) or there are more than 1000 (-223); INIT is refused
// (-221) without a list, with a dwell list of neither one value nor one per point, while the
// outputs are off and while the staircase or a list runs. A running list is a pending
// operation of the session that started it: its *OPC? and *WAI wait for the list's end.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "clock/list.h"
#include "clock/plan.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "remote/dispatcher.h"
#include "remote/tree.h"

namespace scpi {
namespace {

constexpr double kHzPerGhz = 1e9;
constexpr double kMaxCount = 1e6;
// How SCPI writes infinity in a response.
constexpr double kInfinity = 9.9e37;

struct ListRemote {
  unsigned run = 0;  // INITs accepted since start: the run a session's INIT began
  std::vector<std::weak_ptr<Session>> waiting;  // sessions held until the list ends
  std::vector<std::weak_ptr<Session>> armed;    // sessions whose *OPC waits for the end
  bool observing = false;
};
ListRemote remote;

// The sessions waiting for a list that has ended go on.
void ReleaseWaiting() {
  if (list::Busy()) return;
  for (const std::weak_ptr<Session>& w : remote.armed) {
    if (const std::shared_ptr<Session> s = w.lock()) s->esr |= kEsrOperationComplete;
  }
  remote.armed.clear();
  if (remote.waiting.empty()) return;
  std::vector<std::weak_ptr<Session>> waiting;
  waiting.swap(remote.waiting);
  for (const std::weak_ptr<Session>& w : waiting) {
    if (const std::shared_ptr<Session> s = w.lock()) s->held = false;
  }
  WakeDispatcher();
}

void Observe() {
  if (remote.observing) return;
  remote.observing = true;
  list::AddObserver(ReleaseWaiting);
}

int ErrorOf(Call& c, list::Refusal r) {
  if (r == list::Refusal::None) return 0;
  c.detail = list::RefusalText(r);
  switch (r) {
    case list::Refusal::OutOfRange:
      return kDataOutOfRange;
    case list::Refusal::TooManyPoints:
      return kTooMuchData;
    case list::Refusal::NotWaiting:
      return kTriggerIgnored;
    default:
      return kSettingsConflict;
  }
}

// A list of numbers, refused whole: the first bad point is named.
int Numbers(Call& c, const NumericSpec& spec, bool emptyAllowed, std::vector<double>* values) {
  if (c.cmd.params.empty() && !emptyAllowed) return kMissingParameter;
  std::size_t bad = 0;
  if (int err = ToNumbers(c.cmd.params, spec, list::kMaxPoints, values, &bad)) {
    c.detail = err == kTooMuchData ? "more than 1000 points" : "point " + std::to_string(bad + 1);
    return err;
  }
  return 0;
}

NumericSpec AmplitudeSpec() {
  double lo = 0, hi = 0;
  GetCtrlAttribute(panelMain, PANELMAIN_DATA_AMPLITUDE, ATTR_MIN_VALUE, &lo);
  GetCtrlAttribute(panelMain, PANELMAIN_DATA_AMPLITUDE, ATTR_MAX_VALUE, &hi);
  return NumericSpec{"V", lo, hi, false};
}

int CharacterParam(Call& c, std::string* word) {
  if (int err = OneParam(c)) return err;
  const Param& p = c.cmd.params[0];
  if (p.kind != Param::Kind::Character) return kDataTypeError;
  *word = p.text;
  return 0;
}

int Count(const std::vector<double>& v, Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = std::to_string(v.size());
  return 0;
}

}  // namespace

int SetListFrequency(Call& c) {
  std::vector<double> hz;
  if (int err =
          Numbers(c, NumericSpec{"HZ", kMinGhz * kHzPerGhz, kMaxGhz * kHzPerGhz}, false, &hz)) {
    return err;
  }
  for (double& f : hz) f /= kHzPerGhz;
  return ErrorOf(c, list::SetFrequencies(hz));
}

int QueryListFrequency(Call& c) {
  if (int err = NoParam(c)) return err;
  std::vector<double> hz = list::Frequencies();
  for (double& f : hz) f *= kHzPerGhz;
  c.response = hz.empty() ? "9.91e37" : FormatNumbers(hz);
  return 0;
}

int SetListDwell(Call& c) {
  std::vector<double> s;
  if (int err = Numbers(c, NumericSpec{"S", 0, list::kMaxDwellSeconds}, false, &s)) return err;
  return ErrorOf(c, list::SetDwells(s));
}

int QueryListDwell(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = FormatNumbers(list::Dwells());
  return 0;
}

// An empty list (LIST:AMPL alone) keeps the amplitude.
int SetListAmplitude(Call& c) {
  std::vector<double> v;
  if (int err = Numbers(c, AmplitudeSpec(), true, &v)) return err;
  return ErrorOf(c, list::SetAmplitudes(v));
}

// An empty list answers SCPI's not-a-number: the amplitude is kept.
int QueryListAmplitude(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = list::Amplitudes().empty() ? "9.91e37" : FormatNumbers(list::Amplitudes(), 6);
  return 0;
}

int QueryListPoints(Call& c) {
  return Count(list::Frequencies(), c);
}

int QueryListDwellPoints(Call& c) {
  return Count(list::Dwells(), c);
}

int QueryListAmplitudePoints(Call& c) {
  return Count(list::Amplitudes(), c);
}

int SetListCount(Call& c) {
  if (int err = OneParam(c)) return err;
  const Param& p = c.cmd.params[0];
  if (p.kind == Param::Kind::Character && (p.text == "INF" || p.text == "INFINITY")) {
    list::SetCount(0);
    return 0;
  }
  double n = 0;
  if (int err = ToNumber(p, NumericSpec{"", 1, kMaxCount, true}, &n)) return err;
  list::SetCount(static_cast<int>(n));
  return 0;
}

int QueryListCount(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = list::Count() == 0 ? FormatNumber(kInfinity) : std::to_string(list::Count());
  return 0;
}

int SetFrequencyMode(Call& c) {
  std::string word;
  if (int err = CharacterParam(c, &word)) return err;
  if (word == "CW" || word == "FIX" || word == "FIXED") {
    list::SetMode(list::Mode::Fixed);
  } else if (word == "LIST") {
    list::SetMode(list::Mode::List);
  } else {
    c.detail = word;
    return kIllegalParameterValue;
  }
  return 0;
}

int QueryFrequencyMode(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = list::FrequencyMode() == list::Mode::List ? "LIST" : "CW";
  return 0;
}

int Initiate(Call& c) {
  if (int err = NoParam(c)) return err;
  Observe();
  if (int err = ErrorOf(c, list::Start())) return err;
  c.session.listRun = ++remote.run;
  return 0;
}

int AbortList(Call& c) {
  if (int err = NoParam(c)) return err;
  list::Abort();
  return 0;
}

int SetTriggerSource(Call& c) {
  std::string word;
  if (int err = CharacterParam(c, &word)) return err;
  if (word == "IMM" || word == "IMMEDIATE") {
    list::SetTrigger(list::Trigger::Immediate);
  } else if (word == "BUS") {
    list::SetTrigger(list::Trigger::Bus);
  } else {
    c.detail = word;
    return kIllegalParameterValue;
  }
  return 0;
}

int QueryTriggerSource(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = list::TriggerSource() == list::Trigger::Bus ? "BUS" : "IMM";
  return 0;
}

int TriggerNow(Call& c) {
  if (int err = NoParam(c)) return err;
  return ErrorOf(c, list::Fire());
}

int QueryListResult(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = DefiniteBlock(list::RecordsCsv());
  return 0;
}

int WaitForList(Call& c) {
  Session& s = c.session;
  if (s.listRun == 0 || s.listRun != remote.run || !list::Busy()) {
    s.listRun = 0;
    return 0;
  }
  // Only a session its channel owns can be found again when the list ends; any other (a
  // program's own, without a dispatcher behind it) is not kept waiting.
  std::weak_ptr<Session> self = s.weak_from_this();
  if (self.expired()) return 0;
  Observe();
  remote.waiting.push_back(std::move(self));
  return kOperationPending;
}

bool ArmOperationComplete(Call& c) {
  Session& s = c.session;
  if (s.listRun == 0 || s.listRun != remote.run || !list::Busy()) return false;
  std::weak_ptr<Session> self = s.weak_from_this();
  if (self.expired()) return false;
  Observe();
  // Once per session, however often it asks: the list stays bounded.
  for (const std::weak_ptr<Session>& w : remote.armed) {
    if (!w.owner_before(self) && !self.owner_before(w)) return true;
  }
  remote.armed.push_back(std::move(self));
  return true;
}

int ListOperationCondition() {
  switch (list::State()) {
    case list::Phase::Running:
      return kOperSweeping;
    case list::Phase::WaitingForTrigger:
      return kOperWaitingForTrigger;
    case list::Phase::Idle:
      break;
  }
  return 0;
}

void ResetListMode() {
  list::Abort();
  list::SetMode(list::Mode::Fixed);
  list::SetTrigger(list::Trigger::Immediate);
  list::SetCount(1);
}

}  // namespace scpi
