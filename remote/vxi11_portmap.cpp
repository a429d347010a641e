// Registration with the portmapper. libtirpc's pmap_set goes to rpcbind over its local socket,
// which records this process's user as the registration's owner, so only that user (or root)
// can remove it again.
#include "remote/vxi11_portmap.h"

#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/vxi11_rpc.h"

namespace vxi11 {
namespace {

constexpr const char* kRpcbindSocket = "/run/rpcbind.sock";
constexpr int kAliveWaitMs = 200;
constexpr std::uint16_t kPortmapperPort = 111;
constexpr std::uint32_t kPortmapperProgram = 100000;
constexpr std::uint32_t kPortmapperVersion = 2;
constexpr std::uint32_t kGetPort = 3;

// Whether a server listens on the loopback port (a connection is taken, or on its way).
bool Listening(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool alive = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  if (!alive && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    alive = poll(&p, 1, kAliveWaitMs) <= 0 ||
            (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
  }
  ::close(fd);
  return alive;
}

}  // namespace

bool PortmapperPresent() {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::strncpy(at.sun_path, kRpcbindSocket, sizeof at.sun_path - 1);
  const bool present = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return present;
}

std::uint16_t RegisteredPort() {
  // Asked every few seconds from the event loop: one datagram and a bounded wait of our own,
  // where pmap_getport would wait out libtirpc's time-outs on a portmapper that hangs.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPortmapperPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  static std::uint32_t xid = 0x50524253;
  ++xid;
  XdrWriter args;
  args.U32(kCoreProgram).U32(kProgramVersion).U32(IPPROTO_TCP).U32(0);
  const std::string call =
      CallRecord(xid, kPortmapperProgram, kPortmapperVersion, kGetPort, args.Bytes());
  std::uint16_t port = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, call.data(), call.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(call.size())) {
    pollfd p{fd, POLLIN, 0};
    char reply[64];
    ssize_t n = -1;
    if (poll(&p, 1, kAliveWaitMs) > 0) n = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    // xid, REPLY, MSG_ACCEPTED, verifier (flavour, empty body), SUCCESS, the port.
    XdrReader in(std::string_view(reply, n > 0 ? static_cast<std::size_t>(n) : 0));
    std::uint32_t got = 0, type = 0, accepted = 1, flavour = 0, stat = 1, value = 0;
    std::string body;
    if (in.U32(&got) && got == xid && in.U32(&type) && type == 1 && in.U32(&accepted) &&
        accepted == 0 && in.U32(&flavour) && in.Opaque(&body, 400) && in.U32(&stat) &&
        stat == kSuccess && in.U32(&value) && value <= 65535) {
      port = static_cast<std::uint16_t>(value);
    }
  }
  ::close(fd);
  return port;
}

bool Register(std::uint16_t port, std::string* why) {
  const std::uint16_t old = RegisteredPort();
  if (old == port) return true;
  if (old != 0) {
    if (Listening(old)) {
      *why = "another VXI-11 server holds the registration (port " + std::to_string(old) + ")";
      return false;
    }
    pmap_unset(kCoreProgram, kProgramVersion);  // left by a run that was killed
  }
  if (!pmap_set(kCoreProgram, kProgramVersion, IPPROTO_TCP, port)) {
    *why = "the portmapper refused the registration";
    return false;
  }
  return true;
}

void Unregister(std::uint16_t port) {
  if (port != 0 && RegisteredPort() == port) pmap_unset(kCoreProgram, kProgramVersion);
}

}  // namespace vxi11
