/*
 * Decides from request headers and the start-up policy whether a change may run, and keeps the
 * waiting times that follow wrong passwords. ParseWebAddress and ReadPasswordFile supply what a
 * Policy holds, and JudgeChange then weighs each request against it, using IsLoopbackHost and
 * PasswordMatches. JudgeChange keeps no state and does not consult FailureBackoff: the caller asks
 * WaitFor before judging and reports the result through Failed or Succeeded. The only state here
 * that outlasts a call is FailureBackoff's table of peers.
 */
#include "remote/web/policy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "remote/address.h"

namespace web {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The host without its port: "localhost:8080" -> "localhost", "[::1]:80" -> "::1".
std::string HostName(std::string_view host) {
  host = Trim(host);
  // An IPv6 address holds colons itself, so the closing bracket ends the name, not the last colon.
  // Without that bracket the name is empty and matches no loopback form.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return {};
    return Lower(host.substr(1, close - 1));
  }
  const auto colon = host.rfind(':');
  if (colon != std::string_view::npos) host = host.substr(0, colon);
  return Lower(host);
}

}  // namespace

bool ParseWebAddress(const std::string& spec, scpi::IpAddress* address, std::uint16_t* port,
                     bool* loopback, std::string* error) {
  std::uint16_t parsed = 0;
  if (!scpi::ParseListenAddress(spec, address, &parsed, error)) return false;
  // Without a port named, the address parser gives the SCPI port's default; the web port has
  // its own.
  const bool namesPort = spec.starts_with('[') ? spec.find("]:") != std::string::npos
                                               : std::count(spec.begin(), spec.end(), ':') == 1;
  *port = namesPort ? parsed : kDefaultPort;
  const std::string text = address->Text();
  *loopback = address->ipv6() ? text == "::1" : text.starts_with("127.");
  return true;
}

bool IsLoopbackHost(std::string_view host) {
  const std::string name = HostName(host);
  if (name == "localhost" || name.ends_with(".localhost") || name == "::1") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // Every byte of the longer string is looked at whatever the contents, so the time says
  // nothing of where the strings differ.
  const std::size_t n = std::max(a.size(), b.size());
  // Unequal lengths are marked here because the loop pads the shorter string with zeros, and a
  // trailing zero byte in the longer one would otherwise compare equal.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One character left over carries six bits, too few for a byte; two or three left over are the
  // normal unpadded endings.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    // At most one byte is ready per character. For "YTpi" the count runs 6, 12, 10, 8, giving "a",
    // ":" and "b" from the second character on. Older bits shifted out at the top have already
    // been written.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

bool PasswordMatches(std::string_view authorization, const std::string& password) {
  authorization = Trim(authorization);
  const auto space = authorization.find(' ');
  if (space == std::string_view::npos || Lower(authorization.substr(0, space)) != "basic") {
    return false;
  }
  const auto decoded = DecodeBase64(Trim(authorization.substr(space + 1)));
  if (!decoded) return false;
  // The first colon ends the user name, so the password may hold colons itself: "a:b:c" is checked
  // as "b:c".
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  return ConstantTimeEqual(std::string_view(*decoded).substr(colon + 1), password);
}

// The order of the tests fixes the answer: origin first, then content type, then password. Empty
// Origin and Sec-Fetch-Site headers pass, so a client that sends neither can still make changes.
// On loopback the password is not asked for, even when one is set.
Verdict JudgeChange(const Policy& policy, const ChangeRequest& r) {
  const std::string site = Lower(Trim(r.secFetchSite));
  const std::string origin(Trim(r.origin));
  // A browser names the page's origin; it must be this port's own. A name that only resolves
  // here (a page's own host name pointed at 127.0.0.1) is no origin of the instrument's: on
  // loopback the host must be a loopback name.
  const bool otherSite = !site.empty() && site != "same-origin" && site != "none";
  const bool otherOrigin = !origin.empty() && Lower(origin) != "http://" + Lower(Trim(r.host));
  const bool foreignHost = policy.loopback && !IsLoopbackHost(r.host);
  if (otherSite || otherOrigin || foreignHost) {
    return {Outcome::kCrossOrigin, 403,
            "changes are accepted only from the instrument's own page (origin " +
                (origin.empty() ? std::string("not given") : origin) + ", host " + r.host + ")"};
  }
  std::string type = Lower(Trim(r.contentType));
  // Parameters are cut off, so "application/json; charset=utf-8" is accepted.
  if (const auto semi = type.find(';'); semi != std::string::npos) type = type.substr(0, semi);
  if (Trim(type) != "application/json") {
    return {Outcome::kWrongType, 415, "changes are sent as Content-Type: application/json"};
  }
  if (policy.loopback) return {};
  if (!policy.password) {
    return {Outcome::kReadOnly, 403,
            "this port is beyond loopback and read-only: start prbsgen with "
            "--http-password-file FILE to accept changes with that password"};
  }
  if (!PasswordMatches(r.authorization, *policy.password)) {
    return {Outcome::kNeedPassword, 401, "changes need the password (HTTP Basic, any user name)"};
  }
  return {};
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error) {
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps a FIFO
  // from blocking the open until a writer appears. The checks below use the descriptor, so they
  // concern the very file that is read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot open the password file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "the password file " + path + " is not a regular file";
    return std::nullopt;
  }
  // Any group or other permission bit refuses the file: modes 0600 and 0400 pass, 0640 does not.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    close(fd);
    *error = "the password file " + path +
             " may be read by others than its owner; refused (chmod 600 " + path + ")";
    return std::nullopt;
  }
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 4096) break;
  }
  close(fd);
  if (const auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) {
    *error = "the password file " + path + " holds no password on its first line";
    return std::nullopt;
  }
  return text;
}

double FailureBackoff::WaitFor(const std::string& peer, double now) const {
  const auto it = peers_.find(peer);
  if (it == peers_.end() || it->second.until <= now) return 0;
  return it->second.until - now;
}

void FailureBackoff::Failed(const std::string& peer, double now) {
  if (peers_.size() >= kMaxPeers && peers_.find(peer) == peers_.end()) {
    // The table stays bounded: the peer whose back-off ends first makes room.
    auto oldest = std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
      return a.second.until < b.second.until;
    });
    peers_.erase(oldest);
  }
  Entry& e = peers_[peer];
  ++e.failures;
  // The third failure sets a wait of 1 s, the fourth 2 s, the ninth and later ones 64 s. An
  // expired wait does not reset the count; only Succeeded or eviction does.
  if (e.failures >= kFreeFailures) {
    const int doublings = std::min(e.failures - kFreeFailures, 6);
    e.until = now + std::min(kFirstWait * static_cast<double>(1 << doublings), kLongestWait);
  }
}

void FailureBackoff::Succeeded(const std::string& peer) {
  peers_.erase(peer);
}

}  // namespace web
