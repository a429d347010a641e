// An IP address as the remote-control port takes it: IPv4 in full dotted form or IPv6, never a
// host name (a name would make the port's place depend on the resolver).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace scpi {

class IpAddress {
 public:
  IpAddress() = default;  // 127.0.0.1
  // From text; false (and unchanged) when it is not an IPv4 or IPv6 address.
  bool Set(const std::string& text);
  // From a socket address (a peer's); false for a family other than IPv4 or IPv6.
  bool Set(const sockaddr* address);
  bool ipv6() const { return family_ == AF_INET6; }
  int family() const { return family_; }
  // The usual text: dotted IPv4, or IPv6 in its shortest form ("::1").
  std::string Text() const;
  // The socket address with this address and port, and its length.
  socklen_t ToSockaddr(std::uint16_t port, sockaddr_storage* out) const;
  bool operator==(const IpAddress& other) const;

 private:
  int family_ = AF_INET;
  in_addr v4_{htonl(INADDR_LOOPBACK)};
  in6_addr v6_{};
};

constexpr std::uint16_t kDefaultPort = 5025;

// "ADDR:PORT", "ADDR" (port 5025), ":PORT" or empty (127.0.0.1); IPv6 as "[::1]:5025".
// Returns false with a reason in *error. The command line is checked with it, so a malformed
// address is a malformed command line.
bool ParseListenAddress(const std::string& spec, IpAddress* address, std::uint16_t* port,
                        std::string* error);

// A listening TCP socket on address and port (0: one the system picks), non-blocking and closed
// on exec: every interface's port (raw socket, VXI-11, web page) is opened so. A port left in
// TIME_WAIT by the last run is taken again at once, and an IPv6 address means IPv6 alone ("::"
// does not quietly open the IPv4 port as well). -1 with the system's reason in *error.
int ListenTcp(const IpAddress& address, std::uint16_t port, int backlog, std::string* error);

// "ADDR:PORT" as a peer is shown in the log ("[::1]:40000" for IPv6); "?" when unknown.
std::string PeerText(const sockaddr* address);

}  // namespace scpi
