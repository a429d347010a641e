// The core channel's procedures on a link: create and destroy, write (lines cut at their
// newline or at END), read (answers in pieces of requestSize, ended by END or the
// termination character), status byte, clear, lock, and the interrupt channel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/runtime.h"
#include "remote/status.h"
#include "remote/vxi11_state.h"

namespace vxi11 {
namespace {

constexpr std::size_t kMaxDeviceName = 256;
constexpr std::size_t kMaxSrqHandle = 40;
constexpr std::int32_t kTcpFamily = 0;

double Seconds(std::uint32_t ms) {
  return ms / 1000.0;
}

}  // namespace

Server::Link* Server::LinkOf(Connection& c, std::int32_t id) {
  auto it = links_.find(id);
  if (it == links_.end() || it->second->fd != c.fd) return nullptr;
  return it->second.get();
}

Server::Outcome Server::Wait(Connection& c, std::int32_t link, double deadline,
                             std::int32_t error) {
  c.waitLink = link;
  // No call waits longer than a link may stay idle: clients that wait for days would hold
  // the links and connections that other clients need.
  c.waitDeadline = idleSeconds_ > 0 ? std::min(deadline, Timer() + idleSeconds_) : deadline;
  c.waitError = error;
  return Outcome::kWait;
}

bool Server::LockedOut(Connection& c, const Link& link, const Call& call, std::int32_t flags,
                       std::uint32_t lockTimeoutMs, double arrived, Outcome* outcome) {
  if (lockHolder_ == 0 || lockHolder_ == link.id) return false;
  const double deadline = arrived + Seconds(lockTimeoutMs);
  if ((flags & kFlagWaitLock) != 0 && deadline > Timer()) {
    *outcome = Wait(c, link.id, deadline, kDeviceLocked);
  } else {
    ReplyError(c, call.xid, call.procedure, kDeviceLocked);
    *outcome = Outcome::kReplied;
  }
  return true;
}

Server::Outcome Server::HandleCore(Connection& c, const Call& call, double arrived, XdrReader& in,
                                   bool* handedOff) {
  const auto garbage = [&] {
    Send(c, ErrorReply(call.xid, kGarbageArgs));
    return Outcome::kReplied;
  };
  switch (call.procedure) {
    case kCreateLink:
      return CreateLink(c, call, arrived, in, handedOff);
    case kCreateIntrChan:
      CreateInterruptChannel(c, call, in);
      return Outcome::kReplied;
    case kDestroyIntrChan:
      if (c.intrFd < 0) {
        ReplyError(c, call.xid, call.procedure, kChannelNotEstablished);
      } else {
        c.CloseInterrupt();
        ReplyError(c, call.xid, call.procedure, kNoError);
      }
      return Outcome::kReplied;
    case kDeviceWrite:
    case kDeviceRead:
    case kDeviceReadStb:
    case kDeviceTrigger:
    case kDeviceClear:
    case kDeviceRemote:
    case kDeviceLocal:
    case kDeviceLock:
    case kDeviceUnlock:
    case kDeviceEnableSrq:
    case kDeviceDocmd:
    case kDestroyLink:
      break;
    default:
      Send(c, ErrorReply(call.xid, kProcUnavailable));
      return Outcome::kReplied;
  }
  std::int32_t id = 0;
  if (!in.I32(&id)) return garbage();
  Link* link = LinkOf(c, id);
  if (link == nullptr) {
    ReplyError(c, call.xid, call.procedure, kInvalidLink);
    return Outcome::kReplied;
  }
  link->lastActive = Timer();
  switch (call.procedure) {
    case kDeviceWrite:
      return Write(c, *link, call, arrived, in);
    case kDeviceRead:
      return Read(c, *link, call, arrived, in);
    case kDeviceLock:
      return Lock(c, *link, call, arrived, in);
    case kDeviceUnlock:
      Unlock(c, *link, call);
      return Outcome::kReplied;
    case kDeviceEnableSrq: {
      bool enable = false;
      std::string handle;
      if (!in.Bool(&enable) || !in.Opaque(&handle, kMaxSrqHandle)) return garbage();
      link->srqEnabled = enable;
      link->srqHandle = handle;
      link->lastSummary = (StatusByte(*link, false) & scpi::kStbMasterSummary) != 0;
      ReplyError(c, call.xid, call.procedure, kNoError);
      return Outcome::kReplied;
    }
    case kDeviceDocmd:
      ReplyError(c, call.xid, call.procedure, kOperationNotSupported);
      return Outcome::kReplied;
    case kDestroyLink:
      Destroy(id);
      ReplyError(c, call.xid, call.procedure, kNoError);
      RetryDeferred();
      return Outcome::kReplied;
    default:
      return Generic(c, *link, call, arrived, in);
  }
}

Server::Outcome Server::CreateLink(Connection& c, const Call& call, double arrived, XdrReader& in,
                                   bool* handedOff) {
  std::int32_t clientId = 0;
  bool lockDevice = false;
  std::uint32_t lockTimeout = 0;
  std::string device;
  if (!in.I32(&clientId) || !in.Bool(&lockDevice) || !in.U32(&lockTimeout) ||
      !in.Opaque(&device, kMaxDeviceName)) {
    Send(c, ErrorReply(call.xid, kGarbageArgs));
    return Outcome::kReplied;
  }
  const std::string serial = serial_ ? serial_() : std::string("0");
  if (!DeviceNameMatches(device, serial)) {
    bool hasLink = false;
    for (const auto& [id, link] : links_) hasLink = hasLink || link->fd == c.fd;
    // Another instance's board: the connection goes to it whole, this call first.
    if (handOff_ && !hasLink && current_ != nullptr && c.out.empty()) {
      const std::string bytes = Frame(*current_) + c.reader.Unread();
      const int fd = c.fd;
      if (handOff_(device, fd, bytes)) {
        Close(fd, nullptr);
        *handedOff = true;
        return Outcome::kReplied;
      }
    }
    DbugPrintf("VXI-11: client %s asked for device '%s', refused\n", c.peer.c_str(),
               device.c_str());
    ReplyError(c, call.xid, call.procedure, kDeviceNotAccessible);
    return Outcome::kReplied;
  }
  if (static_cast<int>(links_.size()) >= kMaxLinks) {
    DbugPrintf("VXI-11: client %s refused a link, %d links already\n", c.peer.c_str(), kMaxLinks);
    ReplyError(c, call.xid, call.procedure, kOutOfResources);
    return Outcome::kReplied;
  }
  if (lockDevice && lockHolder_ != 0) {
    const double deadline = arrived + Seconds(lockTimeout);
    if (deadline > Timer()) return Wait(c, 0, deadline, kDeviceLocked);
    ReplyError(c, call.xid, call.procedure, kDeviceLocked);
    return Outcome::kReplied;
  }
  do {
    nextLink_ = nextLink_ >= 0x7FFFFFFF ? 1 : nextLink_ + 1;
  } while (links_.count(nextLink_) != 0);
  const std::int32_t id = nextLink_;
  auto link = std::make_unique<Link>(this, id, c.fd);
  link->device = device;
  link->lastActive = Timer();
  links_[id] = std::move(link);
  if (lockDevice) lockHolder_ = id;
  DbugPrintf("VXI-11: client %s linked to %s (link %d)\n", c.peer.c_str(), device.c_str(), id);
  XdrWriter w;
  w.I32(kNoError).I32(id).U32(AbortPort()).U32(kMaxRecvSize);
  Send(c, SuccessReply(call.xid, w.Bytes()));
  return Outcome::kReplied;
}

Server::Outcome Server::Write(Connection& c, Link& link, const Call& call, double arrived,
                              XdrReader& in) {
  std::uint32_t ioTimeout = 0, lockTimeout = 0;
  std::int32_t flags = 0;
  std::string data;
  if (!in.U32(&ioTimeout) || !in.U32(&lockTimeout) || !in.I32(&flags) ||
      !in.Opaque(&data, kMaxRecvSize)) {
    Send(c, ErrorReply(call.xid, kGarbageArgs));
    return Outcome::kReplied;
  }
  if (Outcome o; LockedOut(c, link, call, flags, lockTimeout, arrived, &o)) return o;
  // A link with a full queue takes more once its lines have run, within its I/O time-out.
  if (link.Queued() >= kMaxQueued) {
    const double deadline = arrived + Seconds(ioTimeout);
    if (deadline > Timer()) return Wait(c, link.id, deadline, kIoTimeout);
    ReplyError(c, call.xid, call.procedure, kIoTimeout);
    return Outcome::kReplied;
  }
  // Lines end at a newline (a carriage return before it is no part of them) or at END; END
  // right after a newline ends nothing more.
  const auto finish = [&link](bool byNewline) {
    if (!link.discarding) {
      std::string line = std::move(link.partial);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (byNewline || !line.empty()) link.Submit(std::move(line));
    }
    link.partial.clear();
    link.discarding = false;
  };
  for (std::size_t start = 0;;) {
    const std::size_t nl = data.find('\n', start);
    const std::size_t end = nl == std::string::npos ? data.size() : nl;
    if (!link.discarding) {
      link.partial.append(data, start, end - start);
      const std::size_t length =
          link.partial.size() - (!link.partial.empty() && link.partial.back() == '\r' ? 1 : 0);
      if (length > scpi::kMaxLineLength) {
        link.partial.clear();
        link.discarding = true;
        link.Submit({}, true);
      }
    }
    if (nl == std::string::npos) {
      if ((flags & kFlagEnd) != 0) finish(false);
      break;
    }
    finish(true);
    start = nl + 1;
  }
  XdrWriter w;
  w.I32(kNoError).U32(static_cast<std::uint32_t>(data.size()));
  Send(c, SuccessReply(call.xid, w.Bytes()));
  return Outcome::kReplied;
}

Server::Outcome Server::Read(Connection& c, Link& link, const Call& call, double arrived,
                             XdrReader& in) {
  std::uint32_t requestSize = 0, ioTimeout = 0, lockTimeout = 0;
  std::int32_t flags = 0, termChar = 0;
  if (!in.U32(&requestSize) || !in.U32(&ioTimeout) || !in.U32(&lockTimeout) || !in.I32(&flags) ||
      !in.I32(&termChar)) {
    Send(c, ErrorReply(call.xid, kGarbageArgs));
    return Outcome::kReplied;
  }
  if (Outcome o; LockedOut(c, link, call, flags, lockTimeout, arrived, &o)) return o;
  if (link.answers.empty() && link.endedAtCount && !link.Running() && link.Queued() == 0) {
    // The last read ended an answer with exactly the bytes asked for. A client that counts
    // bytes before it looks at END (pyvisa-py does) cannot tell that from a full buffer and
    // asks once more: it hears at once that the message has ended, rather than waiting out its
    // time-out for an answer that is not coming.
    link.endedAtCount = false;
    XdrWriter w;
    w.I32(kNoError).I32(kReasonEnd).Opaque("");
    Send(c, SuccessReply(call.xid, w.Bytes()));
    return Outcome::kReplied;
  }
  if (link.answers.empty()) {
    // The answer of a line still to run comes later: the reply waits for it (or for the
    // client's time-out), the event loop runs on.
    const double deadline = arrived + Seconds(ioTimeout);
    if (deadline > Timer()) return Wait(c, link.id, deadline, kIoTimeout);
    ReplyError(c, call.xid, call.procedure, kIoTimeout);
    return Outcome::kReplied;
  }
  const std::string& answer = link.answers.front();
  std::size_t n =
      std::min<std::size_t>({answer.size() - link.frontTaken, requestSize, kMaxReadPiece});
  std::int32_t reason = 0;
  if ((flags & kFlagTermChar) != 0) {
    const char term = static_cast<char>(termChar);
    const std::size_t at = answer.find(term, link.frontTaken);
    if (at != std::string::npos && at < link.frontTaken + n) {
      n = at - link.frontTaken + 1;
      reason |= kReasonTermChar;
    }
  }
  const std::string piece = answer.substr(link.frontTaken, n);
  link.frontTaken += n;
  link.unread -= n;
  link.endedAtCount = false;
  if (link.frontTaken == answer.size()) {
    reason |= kReasonEnd;
    link.endedAtCount = n == requestSize;
    link.answers.pop_front();
    link.frontTaken = 0;
  } else if ((reason & kReasonTermChar) == 0) {
    reason |= kReasonRequestCount;
  }
  XdrWriter w;
  w.I32(kNoError).I32(reason).Opaque(piece);
  Send(c, SuccessReply(call.xid, w.Bytes()));
  return Outcome::kReplied;
}

Server::Outcome Server::Generic(Connection& c, Link& link, const Call& call, double arrived,
                                XdrReader& in) {
  std::int32_t flags = 0;
  std::uint32_t lockTimeout = 0, ioTimeout = 0;
  if (!in.I32(&flags) || !in.U32(&lockTimeout) || !in.U32(&ioTimeout)) {
    Send(c, ErrorReply(call.xid, kGarbageArgs));
    return Outcome::kReplied;
  }
  if (Outcome o; LockedOut(c, link, call, flags, lockTimeout, arrived, &o)) return o;
  XdrWriter w;
  w.I32(kNoError);
  switch (call.procedure) {
    case kDeviceReadStb:
      // Read straight from the link's registers, never queued behind its lines: a serial
      // poll. The board is read only between lines, never inside one that turns the loop.
      w.U32(static_cast<std::uint32_t>(StatusByte(link, !scpi::DispatcherBusy())));
      break;
    case kDeviceClear:
      // As a new connection would start: no waiting lines, no unread answers, no line begun.
      link.ClearQueued();
      link.partial.clear();
      link.discarding = false;
      link.answers.clear();
      link.frontTaken = 0;
      link.unread = 0;
      link.endedAtCount = false;
      link.discardAnswers = link.Running() ? 1 : 0;
      break;
    default:  // trigger, remote and local: the generator has nothing to do for them
      break;
  }
  Send(c, SuccessReply(call.xid, w.Bytes()));
  return Outcome::kReplied;
}

Server::Outcome Server::Lock(Connection& c, Link& link, const Call& call, double arrived,
                             XdrReader& in) {
  std::int32_t flags = 0;
  std::uint32_t lockTimeout = 0;
  if (!in.I32(&flags) || !in.U32(&lockTimeout)) {
    Send(c, ErrorReply(call.xid, kGarbageArgs));
    return Outcome::kReplied;
  }
  if (Outcome o; LockedOut(c, link, call, flags, lockTimeout, arrived, &o)) return o;
  lockHolder_ = link.id;
  ReplyError(c, call.xid, call.procedure, kNoError);
  return Outcome::kReplied;
}

void Server::Unlock(Connection& c, Link& link, const Call& call) {
  if (lockHolder_ != link.id) {
    ReplyError(c, call.xid, call.procedure, kNoLockHeld);
    return;
  }
  lockHolder_ = 0;
  ReplyError(c, call.xid, call.procedure, kNoError);
  RetryDeferred();
}

void Server::CreateInterruptChannel(Connection& c, const Call& call, XdrReader& in) {
  std::uint32_t hostAddr = 0, hostPort = 0, program = 0, version = 0;
  std::int32_t family = 0;
  if (!in.U32(&hostAddr) || !in.U32(&hostPort) || !in.U32(&program) || !in.U32(&version) ||
      !in.I32(&family)) {
    Send(c, ErrorReply(call.xid, kGarbageArgs));
    return;
  }
  if (c.intrFd >= 0) {
    ReplyError(c, call.xid, call.procedure, kChannelAlreadyEstablished);
    return;
  }
  if (family != kTcpFamily) {
    ReplyError(c, call.xid, call.procedure, kOperationNotSupported);
    return;
  }
  // The channel goes back to the client's own address only: a client cannot make the
  // instrument open connections to a third host.
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(c.fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      peer.ss_family != AF_INET ||
      reinterpret_cast<sockaddr_in*>(&peer)->sin_addr.s_addr != htonl(hostAddr) || hostPort == 0 ||
      hostPort > 65535) {
    ReplyError(c, call.xid, call.procedure, kInvalidAddress);
    return;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(hostAddr);
  to.sin_port = htons(static_cast<std::uint16_t>(hostPort));
  if (fd < 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    if (fd >= 0) ::close(fd);
    ReplyError(c, call.xid, call.procedure, kChannelNotEstablished);
    return;
  }
  c.intrFd = fd;
  c.intrProgram = program;
  c.intrVersion = version;
  // Whatever the client's side sends back is read and dropped; its end ends the channel.
  c.intrReadable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  Connection* conn = &c;
  connect(c.intrReadable.get(), &QSocketNotifier::activated, this, [conn] {
    char buffer[512];
    ssize_t n;
    while ((n = recv(conn->intrFd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) conn->CloseInterrupt();
  });
  ReplyError(c, call.xid, call.procedure, kNoError);
}

int Server::StatusByte(Link& link, bool readBoard) {
  return scpi::StatusByte(link.session, !link.answers.empty(), readBoard);
}

void Server::CheckServiceRequest(Link& link) {
  const bool summary = (StatusByte(link, false) & scpi::kStbMasterSummary) != 0;
  const bool rose = summary && !link.lastSummary;
  link.lastSummary = summary;
  auto it = connections_.find(link.fd);
  if (!rose || !link.srqEnabled || it == connections_.end() || it->second->intrFd < 0) return;
  Connection& c = *it->second;
  XdrWriter args;
  args.Opaque(link.srqHandle);
  const std::string call =
      Frame(CallRecord(++c.intrXid, c.intrProgram, c.intrVersion, kDeviceIntrSrq, args.Bytes()));
  // One small record on a channel that carries nothing else: a full buffer means the client
  // is not listening, and the request is dropped rather than queued.
  if (send(c.intrFd, call.data(), call.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
      static_cast<ssize_t>(call.size())) {
    DbugPrintf("VXI-11: service request to %s not delivered\n", c.peer.c_str());
  }
}

void Server::Answered(Link& link, const std::string& response) {
  link.lastActive = Timer();
  if (link.discardAnswers > 0) {
    --link.discardAnswers;
  } else if (!response.empty()) {
    link.answers.push_back(response + "\n");
    link.unread += response.size() + 1;
    if (link.unread > kMaxUnread) {
      auto it = connections_.find(link.fd);
      if (it != connections_.end()) it->second->dead = "does not read its answers, dropped";
    }
  }
  CheckServiceRequest(link);
  RetryDeferred();
  ReapDead();
}

}  // namespace vxi11
