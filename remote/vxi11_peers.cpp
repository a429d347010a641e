// The instances of one host and user, and the connections they hand each other. Messages are
// sequenced packets: "S<serial>" from a follower (its board's serial number, again whenever it
// changes), and from the leader a connection's bytes with its socket attached.
#include "remote/vxi11_peers.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "remote/vxi11_server.h"

namespace vxi11 {
namespace {

// Elects one leader among the instances that share a name and passes client connections from it to
// the others. TryLead binds the name or, failing that, calls Follow, which connects to whoever
// holds it; a failed Follow sets a timer that leads back to TryLead. A follower announces its
// serial, the leader stores it per connection, and HandOff looks it up to choose where a socket
// goes. When the leader's connection ends, LostLeader starts the election again. At most one of
// leaderFd_ and followFd_ is open, and socket notifiers and timers drive it all from the event
// loop.
constexpr int kRetryMs = 100;
constexpr int kForeignRetryMs = 5000;
constexpr int kAnnounceMs = 1000;
constexpr std::size_t kMaxMessage = 256 * 1024;
constexpr int kBuffer = 512 * 1024;

// An abstract name is delimited by the returned length, not by a terminating zero, so bind and
// connect must both use this length. For "prbsgen-vxi11-1000" it is 2 + 1 + 18 = 21 bytes. Longer
// names are cut to fit sun_path.
socklen_t AbstractAddress(const std::string& name, sockaddr_un* at) {
  *at = {};
  at->sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof at->sun_path - 2);
  std::memcpy(at->sun_path + 1, name.data(), n);  // sun_path[0] == 0: the abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// Whether the process at the other end of fd runs as this user.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
}

// Sequenced packets keep message boundaries, so one receive yields one announcement or one handed
// connection, and a closed peer shows up as end of file.
int SeqPacket() {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBuffer, sizeof kBuffer);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBuffer, sizeof kBuffer);
  }
  return fd;
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string DefaultPeersName() {
  return "prbsgen-vxi11-" + std::to_string(geteuid());
}

Peers::Peers(std::string name, Server* server, std::function<std::string()> serial,
             std::function<void()> becameLeader)
    : name_(std::move(name)),
      server_(server),
      serial_(std::move(serial)),
      becameLeader_(std::move(becameLeader)),
      retry_(new QTimer(this)),
      announce_(new QTimer(this)) {
  retry_->setSingleShot(true);
  connect(retry_, &QTimer::timeout, this, [this] { TryLead(); });
  connect(announce_, &QTimer::timeout, this, [this] { Announce(); });
}

Peers::~Peers() {
  // Notifiers go before their descriptors are closed, so Qt is not left watching a closed or
  // reused number.
  accepting_.reset();
  fromLeader_.reset();
  for (auto& [fd, f] : followers_) {
    f.readable.reset();
    ::close(fd);
  }
  if (leaderFd_ >= 0) ::close(leaderFd_);
  if (followFd_ >= 0) ::close(followFd_);
}

void Peers::Start() {
  TryLead();
}

void Peers::TryLead() {
  if (leaderFd_ >= 0 || followFd_ >= 0) return;
  const int fd = SeqPacket();
  sockaddr_un at{};
  const socklen_t length = AbstractAddress(name_, &at);
  // The bind is the election: the kernel lets one socket hold the name, and every other instance
  // fails here and follows.
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), length) == 0 && listen(fd, 16) == 0) {
    leaderFd_ = fd;
    accepting_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(accepting_.get(), &QSocketNotifier::activated, this, [this] { AcceptFollowers(); });
    announce_->stop();
    DbugPrintf("VXI-11: this instance leads the instances of this host\n");
    // leaderFd_ is already set, so the callback sees Leader() return true.
    if (becameLeader_) becameLeader_();
    return;
  }
  if (fd >= 0) ::close(fd);
  Follow();
}

void Peers::Follow() {
  const int fd = SeqPacket();
  sockaddr_un at{};
  const socklen_t length = AbstractAddress(name_, &at);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&at), length) != 0) {
    // The leader went between the two steps, or has bound its name but not listened yet.
    if (fd >= 0) ::close(fd);
    // The retry goes through TryLead, not Follow, because the name may be free by then.
    retry_->start(kRetryMs);
    return;
  }
  if (!SameUser(fd)) {
    if (!toldForeign_) {
      std::fprintf(stderr,
                   "prbsgen: VXI-11: the local rendezvous is held by another user's "
                   "process; this board is reachable on its own port only\n");
      toldForeign_ = true;
    }
    ::close(fd);
    retry_->start(kForeignRetryMs);
    return;
  }
  followFd_ = fd;
  fromLeader_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(fromLeader_.get(), &QSocketNotifier::activated, this, [this] { OnLeaderMessage(); });
  // A new leader knows nothing of this board, so the serial must go out even if the previous
  // leader had it.
  announced_.clear();
  Announce();
  announce_->start(kAnnounceMs);
}

void Peers::Announce() {
  if (followFd_ < 0) return;
  const std::string serial = serial_ ? serial_() : std::string();
  if (serial == announced_) return;
  const std::string message = "S" + serial;
  // announced_ changes only after a complete send; a full socket buffer just means another attempt
  // at the next tick, 1 s later.
  if (send(followFd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
      static_cast<ssize_t>(message.size())) {
    announced_ = serial;
  }
}

void Peers::LostLeader() {
  fromLeader_.reset();
  ::close(followFd_);
  // Must be cleared before TryLead, which returns at once while a follow connection is open.
  followFd_ = -1;
  announce_->stop();
  TryLead();
}

void Peers::OnLeaderMessage() {
  for (;;) {
    std::vector<char> buffer(kMaxMessage);
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(followFd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      DbugPrintf("VXI-11: the leading instance is gone\n");
      LostLeader();
      return;
    }
    int handed = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
          c->cmsg_len == CMSG_LEN(sizeof(int))) {
        std::memcpy(&handed, CMSG_DATA(c), sizeof handed);
      }
    }
    if (handed < 0) continue;
    // A cut message would give the server an incomplete request. The received descriptor belongs
    // to this process, so it is closed here.
    if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
      ::close(handed);
      continue;
    }
    server_->Adopt(handed, std::string(buffer.data(), static_cast<std::size_t>(n)));
  }
}

void Peers::AcceptFollowers() {
  for (;;) {
    const int fd = accept4(leaderFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (!SameUser(fd)) {
      DbugPrintf("VXI-11: a process of another user asked to follow, refused\n");
      ::close(fd);
      continue;
    }
    // The serial stays empty until the first announcement, and HandOff passes over such a
    // follower.
    Follower& f = followers_[fd];
    f.fd = fd;
    f.readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(f.readable.get(), &QSocketNotifier::activated, this,
            [this, fd] { OnFollowerMessage(fd); });
  }
}

void Peers::OnFollowerMessage(int fd) {
  auto it = followers_.find(fd);
  if (it == followers_.end()) return;
  for (;;) {
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      if (!it->second.serial.empty()) {
        DbugPrintf("VXI-11: the instance of %s is gone\n", it->second.serial.c_str());
      }
      // The entry must go along with the descriptor, as the kernel may give the same number to the
      // next follower accepted.
      it->second.readable.reset();
      ::close(fd);
      followers_.erase(it);
      return;
    }
    // "S1234" arrives as n = 5 and stores the 4 characters "1234"; a later announcement replaces
    // it.
    if (buffer[0] == 'S') it->second.serial.assign(buffer + 1, static_cast<std::size_t>(n - 1));
  }
}

bool Peers::HandOff(const std::string& device, int fd, const std::string& bytes) {
  // The same limit sizes the receive buffer in OnLeaderMessage, so an accepted message fits there
  // whole.
  if (leaderFd_ < 0 || bytes.size() > kMaxMessage) return false;
  for (const auto& [peer, f] : followers_) {
    // "0" is what an instance announces when it has no serial to show, so it can't identify a
    // board.
    if (f.serial.empty() || f.serial == "0" || !SameName(f.serial, device)) continue;
    iovec io{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    // The kernel gives the follower its own duplicate of the socket; fd stays open here and
    // remains the caller's to close. If the send fails, no further follower is tried and false is
    // returned.
    if (sendmsg(peer, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      DbugPrintf("VXI-11: a link to %s handed to its instance\n", f.serial.c_str());
      return true;
    }
    return false;
  }
  return false;
}

}  // namespace vxi11
