// The VXI-11 channels on the event loop: sockets, records, connections and the calls that
// wait. The device procedures of a link live in vxi11_device.cpp.
#include "remote/vxi11_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/accept_pause.h"
#include "core/log.h"
#include "core/runtime.h"
#include "remote/dispatcher.h"
#include "remote/vxi11_state.h"

namespace vxi11 {
namespace {

constexpr int kBacklog = 50;
constexpr int kTickMs = 1000;
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr int kSendBuffer = 256 * 1024;

// Asks the socket itself, because a port requested as 0 is chosen by the system. Gives 0 when
// there is no socket or the query fails.
std::uint16_t PortOf(int fd) {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) return 0;
  if (where.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port);
}

std::string PeerOf(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "?";
  return scpi::PeerText(reinterpret_cast<const sockaddr*>(&peer));
}

void TuneSocket(int fd) {
  const int on = 1;
  // Replies are whole records sent at once: no waiting for the peer's acknowledgement of the
  // last one (the client's next call cannot go before it has this reply).
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Lets the kernel notice a peer that vanished without closing, even when no data is under way.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
}

}  // namespace

bool DeviceNameMatches(const std::string& device, const std::string& serial) {
  auto same = [](const std::string& a, const std::string& b) {
    // The sizes must be compared first: this form of std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  // An empty serial or "0" stands for no board and matches nothing, so a client asking for device
  // "0" is not taken for this one.
  return same(device, "inst0") || (!serial.empty() && serial != "0" && same(device, serial));
}

// Both timers end in CheckDeadlines: tick_ repeats every second for the idle and stall checks,
// deadline_ fires once for the nearest waiting call. As children of this object they are deleted
// by Qt.
Server::Server() : tick_(new QTimer(this)), deadline_(new QTimer(this)) {
  connect(tick_, &QTimer::timeout, this, [this] { CheckDeadlines(); });
  tick_->start(kTickMs);
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, [this] { CheckDeadlines(); });
}

Server::~Server() {
  // With the links gone first, Close finds none to destroy for each connection. The notifiers go
  // before their descriptors are closed, so none watches a closed one.
  links_.clear();
  listening_.reset();
  abortListening_.reset();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (abortFd_ >= 0) ::close(abortFd_);
  // The descriptors are copied out because Close erases from connections_, which would invalidate
  // a running iteration.
  std::vector<int> fds;
  for (const auto& [fd, c] : connections_) fds.push_back(fd);
  for (int fd : fds) Close(fd, nullptr);
}

bool Server::OpenListener(const scpi::IpAddress& address, std::uint16_t port, int* out,
                          std::unique_ptr<QSocketNotifier>* notifier, bool abortChannel,
                          QString* error) {
  std::string why;
  const int fd = scpi::ListenTcp(address, port, kBacklog, &why);
  if (fd < 0) {
    *error = QString::fromStdString(why);
    return false;
  }
  *out = fd;
  *notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier->get(), &QSocketNotifier::activated, this,
          [this, fd, abortChannel] { AcceptWaiting(fd, abortChannel); });
  return true;
}

bool Server::Listen(const scpi::IpAddress& address, std::uint16_t port, QString* error) {
  if (listenFd_ >= 0) {
    *error = "already listening";
    return false;
  }
  if (!OpenListener(address, port, &listenFd_, &listening_, false, error)) return false;
  // Port 0 lets the system choose; AbortPort() reads the choice back. If this fails the core
  // listener is undone as well, so listenFd_ is -1 again and Listen can be called once more.
  if (!OpenListener(address, 0, &abortFd_, &abortListening_, true, error)) {
    listening_.reset();
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  return true;
}

std::uint16_t Server::Port() const {
  return PortOf(listenFd_);
}

int Server::WaitingCalls() const {
  int n = 0;
  for (const auto& [fd, c] : connections_) n += c->waiting ? 1 : 0;
  return n;
}

std::uint16_t Server::AbortPort() const {
  return PortOf(abortFd_);
}

// Takes connections until the queue is empty, since one activation may stand for several.
void Server::AcceptWaiting(int listenFd, bool abortChannel) {
  for (;;) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      // A connection without a place is accepted and then closed, so that it leaves the queue;
      // left there it would keep the listening notifier firing.
      if (!MakeRoom()) {
        DbugPrintf("VXI-11: connection from %s refused, %d connections already\n",
                   PeerOf(fd).c_str(), kMaxConnections);
        ::close(fd);
        continue;
      }
      AddConnection(fd, abortChannel);
      continue;
    }
    // A signal, or a peer that gave up while queued, says nothing about the next connection, so
    // the loop goes on.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    DbugPrintf("VXI-11: cannot accept a connection: %s\n", std::strerror(errno));
    PauseAcceptingIfExhausted(abortChannel ? abortListening_.get() : listening_.get());
    return;
  }
}

bool Server::MakeRoom() {
  if (static_cast<int>(connections_.size()) < kMaxConnections) return true;
  const double now = Timer();
  int oldest = -1;
  double since = now;
  for (const auto& [fd, c] : connections_) {
    // Abort channels, waiting calls, unsent replies and connections already marked dead are passed
    // over.
    if (c->abortChannel || c->waiting || !c->out.empty() || c->dead != nullptr) continue;
    // The second test keeps the longest idle candidate. With now at 12 and last activity at 10, 4
    // and 11.5, the third is within the one-second grace and the one from 4 is chosen.
    if (now - c->lastActive < kPlaceGraceSeconds || c->lastActive >= since) continue;
    bool linked = false;
    for (const auto& [id, link] : links_) linked = linked || link->fd == fd;
    if (linked) continue;
    oldest = fd;
    since = c->lastActive;
  }
  if (oldest < 0) return false;
  Close(oldest, "holds no link, its place given to a new one");
  return true;
}

Server::Connection* Server::AddConnection(int fd, bool abortChannel) {
  auto c = std::make_unique<Connection>(kMaxRecord);
  c->fd = fd;
  c->abortChannel = abortChannel;
  c->peer = PeerOf(fd);
  c->lastActive = c->lastTaken = Timer();
  TuneSocket(fd);
  c->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  c->writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  // A socket with room in its send buffer counts as writable, so this notifier would fire without
  // pause. Flush enables it only while output is left over.
  c->writable->setEnabled(false);
  // The handlers capture the descriptor, not the Connection, and look it up again, so an
  // activation for a connection that is gone does nothing.
  connect(c->readable.get(), &QSocketNotifier::activated, this, [this, fd] { OnReadable(fd); });
  connect(c->writable.get(), &QSocketNotifier::activated, this, [this, fd] { OnWritable(fd); });
  Connection* raw = c.get();
  connections_[fd] = std::move(c);
  return raw;
}

void Server::Adopt(int fd, const std::string& bytes) {
  const int flags = fcntl(fd, F_GETFL);
  // The descriptor comes from elsewhere and may be blocking, unlike those from accept4.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (!MakeRoom()) {
    ::close(fd);
    return;
  }
  Connection* c = AddConnection(fd, false);
  DbugPrintf("VXI-11: connection from %s handed over by the registered instance\n",
             c->peer.c_str());
  c->reader.Feed(bytes.data(), bytes.size());
  // The bytes handed over have already left the socket, so no read event would announce them; they
  // are processed here.
  ProcessRecords(*c);
  ReapDead();
  scpi::RunDispatcher();
}

// Frees the Connection, so a caller must not use a reference to it afterwards. An unknown fd is
// ignored, a null why closes without a log line, and closeSocket false leaves the descriptor open
// for its new owner.
void Server::Close(int fd, const char* why, bool closeSocket) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  if (why != nullptr) DbugPrintf("VXI-11: client %s %s\n", it->second->peer.c_str(), why);
  std::vector<std::int32_t> ids;
  for (const auto& [id, link] : links_) {
    if (link->fd == fd) ids.push_back(id);
  }
  // Leaves the map before its links are destroyed, so the retry at the end no longer sees it.
  std::unique_ptr<Connection> c = std::move(it->second);
  connections_.erase(it);
  for (std::int32_t id : ids) Destroy(id);
  c->readable.reset();
  c->writable.reset();
  c->CloseInterrupt();
  if (closeSocket) ::close(fd);
  // Destroying the links may have released the device's lock, so calls waiting for it get another
  // try.
  RetryDeferred();
}

// Code deep in a call only sets dead, because callers further up still hold a reference to the
// Connection. The freeing happens here, once they are done. Close may change the map, hence the
// list first.
void Server::ReapDead() {
  std::vector<std::pair<int, const char*>> dead;
  for (const auto& [fd, c] : connections_) {
    if (c->dead != nullptr) dead.emplace_back(fd, c->dead);
  }
  for (const auto& [fd, why] : dead) Close(fd, why);
}

void Server::OnReadable(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  // One buffer serves every connection: Feed copies the bytes out before the next recv.
  static char buffer[kReadBuffer];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      c.lastActive = Timer();
      c.reader.Feed(buffer, static_cast<std::size_t>(n));
      // Stops above 34816 buffered bytes. What is left stays in the kernel, so a client that sends
      // faster than it is served is slowed by TCP.
      if (c.reader.Buffered() > 2 * kMaxRecord) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Close(fd, n == 0 ? nullptr : "lost");
    return;
  }
  ProcessRecords(c);
  ReapDead();
  // The lines just queued run now rather than at the next turn of the loop, so that the
  // read that follows finds its answer.
  scpi::RunDispatcher();
}

void Server::OnWritable(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Flush(*it->second);
  ReapDead();
}

// Takes whole records in order until none is left, the connection is dead or a call has to wait.
// Later calls stay in the reader meanwhile, so replies keep the order of the calls. Whoever clears
// waiting calls this again to resume.
void Server::ProcessRecords(Connection& c) {
  std::string record;
  while (!c.waiting && c.dead == nullptr) {
    const int r = c.reader.Next(&record);
    if (r < 0) {
      c.dead = "sent a record beyond the bound, closed";
      return;
    }
    if (r == 0) break;
    Call call;
    switch (ParseCall(record, &call)) {
      case CallCheck::kCall:
        break;
      case CallCheck::kRpcMismatch:
        Send(c, RpcMismatchReply(call.xid));
        continue;
      case CallCheck::kAuthBad:
        Send(c, AuthErrorReply(call.xid));
        continue;
      case CallCheck::kGarbage:
        c.dead = "sent no RPC call, closed";
        return;
    }
    const double arrived = Timer();
    current_ = &record;
    bool handedOff = false;
    // Copied beforehand, because c may be gone once Handle returns; the lookup below decides
    // whether it can still be touched.
    const int fd = c.fd;
    const Outcome o = Handle(c, call, arrived, &handedOff);
    current_ = nullptr;
    if (handedOff || connections_.count(fd) == 0) return;
    if (o == Outcome::kWait) {
      c.waiting = true;
      // Moving the record ends the use of call.arguments, which pointed into it. A retry parses
      // the stored record afresh.
      c.waitRecord = std::move(record);
      // Kept so that a retry passes the call's first arrival, not the time of the retry.
      c.waitArrived = arrived;
      c.waitProcedure = call.procedure;
      ArmDeadlineTimer();
    }
  }
  if (c.dead == nullptr && c.readable) {
    // Reading is off while a call waits, and comes back on when this runs after the reply.
    c.readable->setEnabled(!c.waiting && c.reader.Buffered() <= 2 * kMaxRecord);
  }
}

void Server::Send(Connection& c, const std::string& record) {
  // The stall clock starts with the first unsent byte. Without this, a client quiet for 40 seconds
  // could be dropped at the next tick, as the limit is 30.
  if (c.out.empty()) c.lastTaken = Timer();
  c.out += Frame(record);
  Flush(c);
}

// Sends what the socket takes now; OnWritable continues with the rest. A failure only marks the
// connection dead, and the caller's ReapDead closes it.
bool Server::Flush(Connection& c) {
  while (!c.out.empty() && c.dead == nullptr) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE would end the
    // program by default.
    const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<std::size_t>(n));
      c.lastActive = c.lastTaken = Timer();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    c.dead = "lost";
    return false;
  }
  // Measured after sending, so only bytes the socket refused count. The limit is 2 MiB, twice the
  // largest read piece.
  if (c.out.size() > 2 * kMaxReadPiece) c.dead = "does not take its replies, dropped";
  if (c.writable) c.writable->setEnabled(!c.out.empty() && c.dead == nullptr);
  return c.dead == nullptr;
}

// At the RPC level the call succeeds; the device error is the first word of the result. The client
// decodes a fixed layout for each procedure, so the other fields must be present: error 11 on a
// device_read gives the words 11, 0, 0, the last being the length of empty data.
void Server::ReplyError(Connection& c, std::uint32_t xid, std::uint32_t procedure,
                        std::int32_t error) {
  XdrWriter w;
  w.I32(error);
  // Every field of the procedure's result follows, empty.
  switch (procedure) {
    case kCreateLink:
      w.U32(0).U32(0).U32(0);
      break;
    case kDeviceWrite:
    case kDeviceReadStb:
      w.U32(0);
      break;
    case kDeviceRead:
      w.U32(0).U32(0);
      break;
    case kDeviceDocmd:
      w.U32(0);
      break;
    default:
      break;
  }
  Send(c, SuccessReply(xid, w.Bytes()));
}

// Checks program, version and procedure in that order, since each has its own RPC error. The null
// procedure is answered on both channels without a link.
Server::Outcome Server::Handle(Connection& c, const Call& call, double arrived, bool* handedOff) {
  const std::uint32_t expected = c.abortChannel ? kAbortProgram : kCoreProgram;
  if (call.program != expected) {
    Send(c, ErrorReply(call.xid, kProgUnavailable));
    return Outcome::kReplied;
  }
  if (call.version != kProgramVersion) {
    Send(c, ProgramMismatchReply(call.xid, kProgramVersion, kProgramVersion));
    return Outcome::kReplied;
  }
  if (call.procedure == kNull) {
    Send(c, SuccessReply(call.xid, {}));
    return Outcome::kReplied;
  }
  XdrReader in(call.arguments);
  if (c.abortChannel) {
    if (call.procedure != kDeviceAbort) {
      Send(c, ErrorReply(call.xid, kProcUnavailable));
    } else {
      Abort(c, call, in);
    }
    return Outcome::kReplied;
  }
  return HandleCore(c, call, arrived, in, handedOff);
}

void Server::Abort(Connection& c, const Call& call, XdrReader& in) {
  std::int32_t id = 0;
  if (!in.I32(&id)) {
    Send(c, ErrorReply(call.xid, kGarbageArgs));
    return;
  }
  if (links_.count(id) == 0) {
    ReplyError(c, call.xid, kDeviceAbort, kInvalidLink);
    return;
  }
  // The link's call that waits ends at once with "abort".
  std::vector<int> fds;
  // The waiting call normally sits on another connection, as the client's core channel is blocked
  // by it; it is found by link id.
  for (const auto& [fd, other] : connections_) {
    if (other->waiting && other->waitLink == id) fds.push_back(fd);
  }
  for (int fd : fds) {
    Connection& w = *connections_[fd];
    Call held;
    ParseCall(w.waitRecord, &held);
    // Cleared before ProcessRecords, whose loop does not run while it is set; the calls queued
    // behind the aborted one then proceed.
    w.waiting = false;
    ReplyError(w, held.xid, w.waitProcedure, kAborted);
    ProcessRecords(w);
  }
  ReplyError(c, call.xid, kDeviceAbort, kNoError);
}

void Server::Destroy(std::int32_t id) {
  auto it = links_.find(id);
  if (it == links_.end()) return;
  // Releases the lock but retries nobody. Close and CheckDeadlines call RetryDeferred after their
  // last Destroy.
  if (lockHolder_ == id) lockHolder_ = 0;
  links_.erase(it);
}

// Runs each waiting call through Handle again; one that still cannot finish stays waiting.
void Server::RetryDeferred() {
  // A retried call can lead back here, for instance through Close. The flag stops the recursion.
  if (retrying_) return;
  retrying_ = true;
  std::vector<int> fds;
  for (const auto& [fd, c] : connections_) {
    if (c->waiting) fds.push_back(fd);
  }
  for (int fd : fds) {
    auto it = connections_.find(fd);
    // An earlier retry in this loop may have closed this connection or ended its wait.
    if (it == connections_.end() || !it->second->waiting) continue;
    Connection& c = *it->second;
    Call call;
    if (ParseCall(c.waitRecord, &call) != CallCheck::kCall) {
      c.waiting = false;
      continue;
    }
    current_ = &c.waitRecord;
    bool handedOff = false;
    const Outcome o = Handle(c, call, c.waitArrived, &handedOff);
    current_ = nullptr;
    if (handedOff || connections_.count(fd) == 0) continue;
    if (o == Outcome::kReplied) {
      c.waiting = false;
      ProcessRecords(c);
    }
  }
  retrying_ = false;
  // Waits have ended or changed, so the nearest deadline may be another one.
  ArmDeadlineTimer();
}

void Server::ArmDeadlineTimer() {
  double nearest = -1;
  for (const auto& [fd, c] : connections_) {
    if (c->waiting && (nearest < 0 || c->waitDeadline < nearest)) nearest = c->waitDeadline;
  }
  if (nearest < 0) {
    deadline_->stop();
    return;
  }
  // A deadline already past gives 0. The cap of one hour keeps the value within int; a longer wait
  // fires early, finds nothing expired and is armed again through RetryDeferred.
  const double ms = std::clamp((nearest - Timer()) * 1000.0, 0.0, 3.6e6);
  // Rounded up so the timer does not fire just before the deadline: 0.4 ms becomes 1, not 0.
  deadline_->start(static_cast<int>(std::ceil(ms)));
}

void Server::CheckDeadlines() {
  const double now = Timer();
  std::vector<int> expired;
  for (const auto& [fd, c] : connections_) {
    if (c->waiting && c->waitDeadline <= now) expired.push_back(fd);
  }
  for (int fd : expired) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) continue;
    Connection& c = *it->second;
    Call call;
    // Parsed again only for the xid; the procedure and the error to report were stored with the
    // wait.
    ParseCall(c.waitRecord, &call);
    c.waiting = false;
    // A wait that ended counts as the link's use, not as idle time.
    if (auto link = links_.find(c.waitLink); link != links_.end()) link->second->lastActive = now;
    ReplyError(c, call.xid, c.waitProcedure, c.waitError);
    ProcessRecords(c);
  }
  // Links a client left behind without destroying them, and connections without a link.
  std::vector<std::int32_t> idleLinks;
  for (const auto& [id, link] : links_) {
    auto c = connections_.find(link->fd);
    // A link with a running line, queued lines or a waiting call on its connection is in use,
    // however old its last activity.
    const bool busy =
        link->Running() || link->Queued() > 0 || (c != connections_.end() && c->second->waiting);
    // Zero or a negative idleSeconds_ switches off the idle checks for links and connections; the
    // stall check below still applies.
    if (idleSeconds_ > 0 && !busy && now - link->lastActive >= idleSeconds_)
      idleLinks.push_back(id);
  }
  for (std::int32_t id : idleLinks) {
    DbugPrintf("VXI-11: link %d idle, destroyed\n", id);
    Destroy(id);
  }
  for (auto& [fd, c] : connections_) {
    if (c->dead != nullptr) continue;
    bool hasLink = false;
    for (const auto& [id, link] : links_) hasLink = hasLink || link->fd == fd;
    // Measured from the last bytes the peer took, so a slow reader that keeps taking some is
    // spared.
    if (!c->out.empty() && now - c->lastTaken >= kStallSeconds) {
      c->dead = "takes none of its replies, dropped";
    } else if (idleSeconds_ > 0 && !hasLink && !c->waiting && c->out.empty() &&
               now - c->lastActive >= idleSeconds_) {
      c->dead = "idle, closed";
    }
  }
  ReapDead();
  // Destroyed links may have freed the lock, and the single-shot deadline timer has to be armed
  // again.
  RetryDeferred();
}

}  // namespace vxi11
