// The error queue and status registers of one client, and the common commands over them.
// Conditions are looked at when a client acts: the OPERation ones (panel state and the count
// of frequency changes, no bus traffic) after every command, the QUEStionable ones (read from
// the synthesizer) when a client asks for them or for the status byte.
#include "remote/status.h"

#include <string>

#include "clock/plan.h"
#include "remote/counters.h"
#include "remote/tree.h"

namespace scpi {
namespace {

constexpr std::size_t kMaxDetail = 100;
constexpr int kMaxByteRegister = 255;
constexpr int kMaxStatusRegister = 32767;  // bit 15 is never used, as the standard says

// Keeps error details printable and short: they are echoed inside a quoted string.
std::string CleanDetail(std::string_view detail) {
  std::string out;
  for (char ch : detail) {
    if (out.size() >= kMaxDetail) break;
    const auto u = static_cast<unsigned char>(ch);
    out.push_back(u >= 0x20 && u < 0x7F ? ch : '?');
  }
  return out;
}

// A new condition: its rising bits become events.
void Latch(StatusRegister& r, int condition) {
  r.event |= condition & ~r.condition;
  r.condition = condition;
}

void UpdateQuestionable(Session& s) {
  Latch(s.questionable, QuestionableCondition());
}

int RegisterValue(Call& c, int max, int* value) {
  if (int err = OneParam(c)) return err;
  double v = 0;
  if (int err = ToNumber(c.cmd.params[0], NumericSpec{"", 0, static_cast<double>(max), true}, &v)) {
    return err;
  }
  *value = static_cast<int>(v);
  return 0;
}

int Identify(Call& c) {
  c.response = Identity();
  return 0;
}

int Clear(Call& c) {
  Session& s = c.session;
  s.errors.clear();
  s.esr = 0;
  UpdateOperation(s);
  s.operation.event = 0;
  s.questionable.event = 0;
  return 0;
}

// Commands run one after the other to their end, pattern-reset waits included, so everything
// before *OPC? has reached the board when it runs. The one operation that outlasts its command
// is a list the session started: *OPC? and *WAI wait for its end (the line stops there, the
// session is held, other sessions are served meanwhile).
int QueryOperationComplete(Call& c) {
  if (int pending = WaitForList(c)) return pending;
  c.response = "1";
  return 0;
}

// Nothing waits: the bit is set now, or when a list the session started has ended.
int OperationComplete(Call& c) {
  if (!ArmOperationComplete(c)) c.session.esr |= kEsrOperationComplete;
  return 0;
}

int Wait(Call& c) {
  return WaitForList(c);
}

int Trigger(Call& c) {
  return TriggerNow(c);
}

int QueryEventStatus(Call& c) {
  c.response = std::to_string(c.session.esr);
  c.session.esr = 0;
  return 0;
}

int SetEventEnable(Call& c) {
  return RegisterValue(c, kMaxByteRegister, &c.session.ese);
}

int QueryEventEnable(Call& c) {
  c.response = std::to_string(c.session.ese);
  return 0;
}

int SetServiceEnable(Call& c) {
  int v = 0;
  if (int err = RegisterValue(c, kMaxByteRegister, &v)) return err;
  c.session.sre = v & ~kStbMasterSummary;  // the summary cannot request service of itself
  return 0;
}

int QueryServiceEnable(Call& c) {
  c.response = std::to_string(c.session.sre);
  return 0;
}

int QueryStatusByte(Call& c) {
  c.response = std::to_string(StatusByte(c.session, c.session.answerPending, true));
  return 0;
}

int QueryOptions(Call& c) {
  c.response = "0";
  return 0;
}

struct CommonCommand {
  const char* name;  // without '*'
  Handler set;
  Handler query;
  bool setTakesValue;
};

constexpr CommonCommand kCommon[] = {
    {.name = "IDN", .set = nullptr, .query = Identify, .setTakesValue = false},
    {.name = "RST", .set = Reset, .query = nullptr, .setTakesValue = false},
    {.name = "CLS", .set = Clear, .query = nullptr, .setTakesValue = false},
    {.name = "OPC",
     .set = OperationComplete,
     .query = QueryOperationComplete,
     .setTakesValue = false},
    {.name = "WAI", .set = Wait, .query = nullptr, .setTakesValue = false},
    {.name = "ESR", .set = nullptr, .query = QueryEventStatus, .setTakesValue = false},
    {.name = "ESE", .set = SetEventEnable, .query = QueryEventEnable, .setTakesValue = true},
    {.name = "SRE", .set = SetServiceEnable, .query = QueryServiceEnable, .setTakesValue = true},
    {.name = "STB", .set = nullptr, .query = QueryStatusByte, .setTakesValue = false},
    {.name = "TST", .set = nullptr, .query = SelfTest, .setTakesValue = false},
    {.name = "OPT", .set = nullptr, .query = QueryOptions, .setTakesValue = false},
    {.name = "TRG", .set = Trigger, .query = nullptr, .setTakesValue = false},
};

int QueryEvent(Call& c, StatusRegister& r) {
  if (int err = NoParam(c)) return err;
  c.response = std::to_string(r.event);
  r.event = 0;
  return 0;
}

int QueryCondition(Call& c, const StatusRegister& r) {
  if (int err = NoParam(c)) return err;
  c.response = std::to_string(r.condition);
  return 0;
}

int QueryEnable(Call& c, const StatusRegister& r) {
  if (int err = NoParam(c)) return err;
  c.response = std::to_string(r.enable);
  return 0;
}

}  // namespace

int StatusByte(Session& s, bool messageAvailable, bool readBoard) {
  UpdateOperation(s);
  if (readBoard) UpdateQuestionable(s);
  int stb = 0;
  if (!s.errors.empty()) stb |= kStbErrorAvailable;
  if ((s.questionable.event & s.questionable.enable) != 0) stb |= kStbQuestionable;
  if (messageAvailable) stb |= kStbMessageAvailable;
  if ((s.esr & s.ese) != 0) stb |= kStbEventStatus;
  if ((s.operation.event & s.operation.enable) != 0) stb |= kStbOperation;
  if ((stb & s.sre) != 0) stb |= kStbMasterSummary;
  return stb;
}

void PushError(Session& session, int code, std::string_view detail) {
  counters::CountRemoteError();
  if (code >= -199 && code <= -100) session.esr |= kEsrCommandError;
  if (code >= -299 && code <= -200) session.esr |= kEsrExecutionError;
  if (code >= -399 && code <= -300) session.esr |= kEsrDeviceError;
  if (code >= -499 && code <= -400) session.esr |= kEsrQueryError;
  std::string text = ErrorText(code);
  const std::string clean = CleanDetail(detail);
  if (!clean.empty()) text += ";" + clean;
  std::string entry = std::to_string(code) + "," + QuoteString(text);
  if (session.errors.size() >= Session::kQueueSize) {
    session.errors.back() =
        std::to_string(kQueueOverflow) + "," + QuoteString(ErrorText(kQueueOverflow));
    session.esr |= kEsrDeviceError;
    return;
  }
  session.errors.push_back(std::move(entry));
}

void UpdateOperation(Session& s) {
  Latch(s.operation, OperationCondition());
  // A frequency change settles within the command that made it; counted, none goes unseen.
  const unsigned changes = FrequencyChangesBegun();
  if (changes != s.frequencyChangesSeen) {
    s.operation.event |= kOperSettling;
    s.frequencyChangesSeen = changes;
  }
}

int RunCommon(Call& c) {
  const std::string& name = c.cmd.path[0].name;
  for (const CommonCommand& cc : kCommon) {
    if (name != cc.name) continue;
    const Handler h = c.cmd.query ? cc.query : cc.set;
    if (h == nullptr) return kUndefinedHeader;
    if (c.cmd.query || !cc.setTakesValue) {
      if (int err = NoParam(c)) return err;
    }
    return h(c);
  }
  return kUndefinedHeader;
}

int QueryNextError(Call& c) {
  if (int err = NoParam(c)) return err;
  if (c.session.errors.empty()) {
    c.response = "0,\"No error\"";
  } else {
    c.response = c.session.errors.front();
    c.session.errors.pop_front();
  }
  return 0;
}

int QueryAllErrors(Call& c) {
  if (int err = NoParam(c)) return err;
  if (c.session.errors.empty()) {
    c.response = "0,\"No error\"";
    return 0;
  }
  for (const std::string& e : c.session.errors) {
    if (!c.response.empty()) c.response += ',';
    c.response += e;
  }
  c.session.errors.clear();
  return 0;
}

int QueryErrorCount(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = std::to_string(c.session.errors.size());
  return 0;
}

int QueryVersion(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = "1999.0";
  return 0;
}

int QueryOperationEvent(Call& c) {
  UpdateOperation(c.session);
  return QueryEvent(c, c.session.operation);
}

int QueryOperationCondition(Call& c) {
  UpdateOperation(c.session);
  return QueryCondition(c, c.session.operation);
}

int SetOperationEnable(Call& c) {
  return RegisterValue(c, kMaxStatusRegister, &c.session.operation.enable);
}

int QueryOperationEnable(Call& c) {
  return QueryEnable(c, c.session.operation);
}

int QueryQuestionableEvent(Call& c) {
  UpdateQuestionable(c.session);
  return QueryEvent(c, c.session.questionable);
}

int QueryQuestionableCondition(Call& c) {
  UpdateQuestionable(c.session);
  return QueryCondition(c, c.session.questionable);
}

int SetQuestionableEnable(Call& c) {
  return RegisterValue(c, kMaxStatusRegister, &c.session.questionable.enable);
}

int QueryQuestionableEnable(Call& c) {
  return QueryEnable(c, c.session.questionable);
}

// The SCPI preset: the enable masks of the status system back to zero; events stay.
int PresetStatus(Call& c) {
  if (int err = NoParam(c)) return err;
  c.session.operation.enable = 0;
  c.session.questionable.enable = 0;
  return 0;
}

}  // namespace scpi
