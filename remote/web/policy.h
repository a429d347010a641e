// Who may change what over the web port. Reading is open; a change (a command run through the
// page or the API) passes only when it comes from the page's own origin, as JSON, and, on a
// port beyond loopback, with the password. Pure decisions, so that every rule is checked as a
// table of cases; the server gives them the request's headers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "remote/address.h"

namespace web {

constexpr std::uint16_t kDefaultPort = 8080;

// --http's ADDR:PORT as the SCPI port takes it ("" for 127.0.0.1, IPv6 in brackets), with this
// port's own default, 8080, where none is named. *loopback tells a loopback address (127.x.y.z,
// ::1). False with *error set when it is malformed.
bool ParseWebAddress(const std::string& spec, scpi::IpAddress* address, std::uint16_t* port,
                     bool* loopback, std::string* error);

// What the port was started with.
struct Policy {
  bool loopback = true;                 // bound to a loopback address
  std::optional<std::string> password;  // from --http-password-file
};

// The headers a change is judged by (absent ones empty).
struct ChangeRequest {
  std::string host;
  std::string origin;
  std::string secFetchSite;
  std::string contentType;
  std::string authorization;
};

enum class Outcome {
  kAllowed,
  kCrossOrigin,      // 403: another origin, or a host name that is not the instrument's
  kWrongType,        // 415: not application/json
  kReadOnly,         // 403: beyond loopback without a password file
  kNeedPassword,     // 401: no or a wrong password
  kTooManyFailures,  // 429: failed passwords from this peer, waiting out its back-off
};

struct Verdict {
  Outcome outcome = Outcome::kAllowed;
  int status = 200;
  std::string message;  // for the client: what was wrong, what to do
};

// The verdict on a change. passwordOk is the result of the password check (made by the caller
// through PasswordMatches, so that the back-off is kept per peer).
Verdict JudgeChange(const Policy& policy, const ChangeRequest& request);

// True when the Authorization header is HTTP Basic with the password (any user name); the
// comparison takes the same time wherever the first difference lies.
bool PasswordMatches(std::string_view authorization, const std::string& password);
bool ConstantTimeEqual(std::string_view a, std::string_view b);
std::optional<std::string> DecodeBase64(std::string_view text);

// True when host (a Host header, with or without port) names this machine's loopback:
// localhost, 127.x.y.z, [::1].
bool IsLoopbackHost(std::string_view host);

// Reads the password file: a regular file that only its owner may read, its first line the
// password (not empty). Empty optional with *error naming the file and what is wrong.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error);

// Failed passwords per peer: after kFreeFailures in a row each further attempt within the
// back-off (1 s, doubling to 64 s) is refused unchecked, so guessing gets slow without any
// wait on the event loop. Times are the program clock's (Timer()).
class FailureBackoff {
 public:
  static constexpr int kFreeFailures = 3;
  static constexpr double kFirstWait = 1;
  static constexpr double kLongestWait = 64;
  static constexpr std::size_t kMaxPeers = 256;

  // Seconds the peer still has to wait before its password is looked at; 0: now.
  double WaitFor(const std::string& peer, double now) const;
  void Failed(const std::string& peer, double now);
  void Succeeded(const std::string& peer);

 private:
  struct Entry {
    int failures = 0;
    double until = 0;
  };
  std::map<std::string, Entry> peers_;
};

}  // namespace web
