// The error queue and the IEEE 488.2 status registers of one client, and the common commands
// over them.
#include "remote/status.h"

#include <string>

#include "remote/tree.h"

namespace scpi {
namespace {

constexpr std::size_t kMaxDetail = 100;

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

int Identify(Call& c) {
  c.response = Identity();
  return 0;
}

int Clear(Call& c) {
  c.session.errors.clear();
  c.session.esr = 0;
  return 0;
}

// Commands run one after the other to their end, pattern-reset waits included, so everything
// before *OPC? has reached the board when it runs, and *WAI has nothing to wait for.
int QueryOperationComplete(Call& c) {
  c.response = "1";
  return 0;
}

int OperationComplete(Call& c) {
  c.session.esr |= kEsrOperationComplete;
  return 0;
}

int Wait(Call&) {
  return 0;
}

int QueryEventStatus(Call& c) {
  c.response = std::to_string(c.session.esr);
  c.session.esr = 0;
  return 0;
}

int QueryStatusByte(Call& c) {
  const int eav = c.session.errors.empty() ? 0 : 0x04;
  const int esb = c.session.esr != 0 ? 0x20 : 0;
  c.response = std::to_string(eav | esb);
  return 0;
}

struct CommonCommand {
  const char* name;  // without '*'
  Handler set;
  Handler query;
};

constexpr CommonCommand kCommon[] = {
    {.name = "IDN", .set = nullptr, .query = Identify},
    {.name = "RST", .set = Reset, .query = nullptr},
    {.name = "CLS", .set = Clear, .query = nullptr},
    {.name = "OPC", .set = OperationComplete, .query = QueryOperationComplete},
    {.name = "WAI", .set = Wait, .query = nullptr},
    {.name = "ESR", .set = nullptr, .query = QueryEventStatus},
    {.name = "STB", .set = nullptr, .query = QueryStatusByte},
};

}  // namespace

void PushError(Session& session, int code, std::string_view detail) {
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

int RunCommon(Call& c) {
  const std::string& name = c.cmd.path[0].name;
  for (const CommonCommand& cc : kCommon) {
    if (name != cc.name) continue;
    const Handler h = c.cmd.query ? cc.query : cc.set;
    if (h == nullptr) return kUndefinedHeader;
    if (int err = NoParam(c)) return err;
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

}  // namespace scpi
