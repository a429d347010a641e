/*
 * Converts between address text, socket addresses and IpAddress, and opens listening sockets on
 * the result. ParseListenAddress splits a spec into host and port and lets IpAddress::Set judge
 * the host; ListenTcp passes such an address through ToSockaddr to bind, while PeerText goes the
 * other way, from a socket address to text. family_ decides which of v4_ and v6_ counts: Set
 * leaves the other as it was, so readers check the family first.
 */
#include "remote/address.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scpi {

// Each form is parsed into a local and copied only on success, so a failed call leaves the object
// as it was.
bool IpAddress::Set(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    family_ = AF_INET;
    v4_ = v4;
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    family_ = AF_INET6;
    v6_ = v6;
    return true;
  }
  return false;
}

bool IpAddress::Set(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    family_ = AF_INET;
    v4_ = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    return true;
  }
  if (address->sa_family == AF_INET6) {
    family_ = AF_INET6;
    v6_ = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return true;
  }
  return false;
}

std::string IpAddress::Text() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (ipv6()) {
    inet_ntop(AF_INET6, &v6_, text, sizeof text);
  } else {
    inet_ntop(AF_INET, &v4_, text, sizeof text);
  }
  return text;
}

// Returns the length of the family's own structure, not of sockaddr_storage, for bind to take.
socklen_t IpAddress::ToSockaddr(std::uint16_t port, sockaddr_storage* out) const {
  *out = sockaddr_storage{};
  if (ipv6()) {
    auto* a = reinterpret_cast<sockaddr_in6*>(out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr = v6_;
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(out);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  a->sin_addr = v4_;
  return sizeof *a;
}

bool IpAddress::operator==(const IpAddress& other) const {
  if (family_ != other.family_) return false;
  return ipv6() ? std::memcmp(&v6_, &other.v6_, sizeof v6_) == 0 : v4_.s_addr == other.v4_.s_addr;
}

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Use *address and *port only after true: a bad port is found once both have been written.
bool ParseListenAddress(const std::string& spec, IpAddress* address, std::uint16_t* port,
                        std::string* error) {
  std::string host = spec;
  std::string portText;
  if (!spec.empty() && spec[0] == '[') {
    const std::size_t close = spec.find(']');
    if (close == std::string::npos) {
      *error = "unterminated [ in " + spec;
      return false;
    }
    // For "[::1]:5025" close is 4, so host is "::1" and rest is ":5025".
    host = spec.substr(1, close - 1);
    const std::string rest = spec.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        *error = "':' expected after ] in " + spec;
        return false;
      }
      portText = rest.substr(1);
    }
  } else if (std::count(spec.begin(), spec.end(), ':') == 1) {
    // Exactly one colon separates a port; a bare "::1" has two and stays whole as the host, with
    // the default port.
    const std::size_t colon = spec.find(':');
    host = spec.substr(0, colon);
    portText = spec.substr(colon + 1);
  }
  if (host.empty()) host = "127.0.0.1";
  // IPv4 only in full: the old short forms ("0", "127.1", "5025") would quietly open the port
  // on every interface or somewhere unintended; a bare number is far more likely a port.
  const bool ipv4 = host.find(':') == std::string::npos;
  if ((ipv4 && std::count(host.begin(), host.end(), '.') != 3) || !address->Set(host)) {
    *error = "not an IP address: " + host;
    if (AllDigits(host)) *error += " (a port alone is written :" + host + ")";
    return false;
  }
  *port = kDefaultPort;
  if (!portText.empty()) {
    // The length test comes before stoul, which would throw on a number too long for it; "65536"
    // passes it and fails on value.
    if (!AllDigits(portText) || portText.size() > 5 || std::stoul(portText) > 65535) {
      *error = "not a port number: " + portText;
      return false;
    }
    *port = static_cast<std::uint16_t>(std::stoul(portText));
  }
  return true;
}

std::string PeerText(const sockaddr* address) {
  IpAddress ip;
  if (!ip.Set(address)) return "?";
  const std::uint16_t port = ip.ipv6()
                                 ? ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port)
                                 : ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  // The brackets keep the port's colon apart from those of an IPv6 address.
  return (ip.ipv6() ? "[" + ip.Text() + "]" : ip.Text()) + ":" + std::to_string(port);
}

int ListenTcp(const IpAddress& address, std::uint16_t port, int backlog, std::string* error) {
  const int fd = socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Has to come before bind, after which Linux refuses to change this option.
  if (address.ipv6()) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_storage where{};
  const socklen_t length = address.ToSockaddr(port, &where);
  // On failure the reason is copied before close, which may overwrite errno. On success the caller
  // owns the descriptor.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 ||
      listen(fd, backlog) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace scpi
