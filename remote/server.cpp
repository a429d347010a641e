// The remote-control port. Bytes are cut into lines per connection; a line longer than
// kMaxLine is refused whole with -223. Complete lines go to the dispatcher, which runs them one
// at a time, sessions in turn, with the event loop in between, so a flooding client neither
// starves the others nor freezes the window. The connections are plain sockets rather than
// QTcpSocket: a peer that ends only its sending side (shutdown, "nc -N") still reads, and gets
// every answer before the close. The listening socket is a plain one too, watched by a
// QSocketNotifier: the program needs no Qt Network (nor the dozen libraries it loads) for a port
// this simple.
#include "remote/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/accept_pause.h"
#include "core/runtime.h"
#include "core/log.h"

namespace scpi {
namespace {

constexpr std::size_t kMaxQueued = 64;  // complete lines held per client before reading stops
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr int kIdleCheckMs = 1000;
// A peer that vanished without closing (a rack PC that lost its cable or power) is found by
// TCP keepalive: first probe after a minute of silence, then every 10 s, given up after 6.
constexpr int kKeepIdleS = 60;
constexpr int kKeepIntervalS = 10;
constexpr int kKeepProbes = 6;

// The server never speaks unasked, so without probes such a peer would hold one of the few
// client places until the program ends.
// The kernel's send buffer of a connection is fixed rather than left to grow (on loopback up
// to several megabytes): what a client that never reads holds on the machine stays small, and
// it is found out after a fixed amount of answers, however quickly lines are run.
constexpr int kSendBuffer = 64 * 1024;

void KeepAlive(int fd) {
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

QString PeerOf(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "?";
  return QString::fromStdString(PeerText(reinterpret_cast<const sockaddr*>(&peer)));
}

// Connections waiting to be accepted: as many as a test rack would open at once, and more.
constexpr int kBacklog = 50;

}  // namespace

bool ParseListenAddress(const QString& spec, IpAddress* address, quint16* port, QString* error) {
  std::string why;
  std::uint16_t p = 0;
  if (!ParseListenAddress(spec.toStdString(), address, &p, &why)) {
    *error = QString::fromStdString(why);
    return false;
  }
  *port = p;
  return true;
}

Server::Server() : idleTimer_(new QTimer(this)) {
  connect(idleTimer_, &QTimer::timeout, this, [this] { CloseIdleConnections(); });
  idleTimer_->start(kIdleCheckMs);
  // Every socket is read before a turn is given (but the one read a moment ago), so that a line
  // that arrived during the last command takes its turn now rather than after the next one.
  beforeTurn_ = AddBeforeTurn([this] { ReapEnded(justRead_); });
}

Server::~Server() {
  RemoveBeforeTurn(beforeTurn_);
  listening_.reset();  // the notifier goes before the socket it watches
  if (listenFd_ >= 0) ::close(listenFd_);
  for (auto& [fd, client] : clients_) ::close(fd);
}

bool Server::Listen(const IpAddress& address, quint16 port, QString* error) {
  if (listenFd_ >= 0) {
    *error = "already listening";
    return false;
  }
  std::string why;
  const int fd = ListenTcp(address, port, kBacklog, &why);
  if (fd < 0) {
    *error = QString::fromStdString(why);
    return false;
  }
  listenFd_ = fd;
  listening_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(listening_.get(), &QSocketNotifier::activated, this, [this] { AcceptWaiting(); });
  return true;
}

void Server::AcceptWaiting() {
  for (;;) {
    // Peers that ended hold no place, but what they leave is kept only for so many: the rest
    // of the backlog waits until some of them are done (Drop() lets it in again).
    if (Count(true) >= kMaxEnding) {
      acceptHeld_ = true;
      listening_->setEnabled(false);
      return;
    }
    // The connection's own socket is left blocking: every read and write says MSG_DONTWAIT.
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      Accept(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // none waiting
    DbugPrintf("Remote control: cannot accept a connection: %s\n", std::strerror(errno));
    PauseAcceptingIfExhausted(listening_.get());
    return;
  }
}

quint16 Server::Port() const {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  if (listenFd_ < 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
    return 0;
  }
  if (where.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port);
}

void Server::SetIdleSeconds(double seconds) {
  idleSeconds_ = seconds;
}

int Server::Count(bool ended) const {
  int n = 0;
  for (const auto& [fd, c] : clients_) n += c->ended == ended ? 1 : 0;
  return n;
}

bool Server::GiveAPlace() {
  const double now = Timer();
  Client* longest = nullptr;
  for (const auto& [fd, c] : clients_) {
    const bool midLine = !c->spoke || !c->partial.isEmpty() || c->discarding;
    if (c->ended || !midLine || c->link->Queued() > 0 || c->link->Running() ||
        !c->unsent.isEmpty() || now - c->lastActive < kPlaceGraceSeconds) {
      continue;
    }
    if (longest == nullptr || c->lastActive < longest->lastActive) longest = c.get();
  }
  if (longest == nullptr) return false;
  char why[96];
  std::snprintf(why, sizeof why, "finished no line for %.0f s, its place given to a new one",
                now - longest->lastActive);
  Drop(longest->fd, why);
  return true;
}

void Server::Accept(int fd) {
  // A client that has just hung up gives its place to the one arriving now, even when this
  // turn of the event loop has not read its end yet.
  if (Count(false) >= kMaxClients) ReapEnded(-1, true);
  if (Count(false) >= kMaxClients) GiveAPlace();
  if (Count(false) >= kMaxClients) {
    DbugPrintf("Remote control: connection from %s refused, %d clients already\n",
               qPrintable(PeerOf(fd)), kMaxClients);
    ::close(fd);
    return;
  }
  auto client = std::make_unique<Client>();
  client->fd = fd;
  client->link = std::make_unique<Link>(this, fd);
  client->peer = PeerOf(fd);
  client->lastActive = Timer();
  KeepAlive(fd);
  // Answers leave at once, not held back to be joined with the next (a client waits for each).
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  client->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  client->writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  client->writable->setEnabled(false);
  connect(client->readable.get(), &QSocketNotifier::activated, this,
          [this, fd] { OnReadable(fd); });
  connect(client->writable.get(), &QSocketNotifier::activated, this,
          [this, fd] { OnWritable(fd); });
  DbugPrintf("Remote control: client %s connected\n", qPrintable(client->peer));
  clients_[fd] = std::move(client);
}

void Server::Drop(int fd, const std::string& why) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  DbugPrintf("Remote control: client %s disconnected: %s\n", qPrintable(it->second->peer),
             why.c_str());
  // Safe while its line runs: the dispatcher finishes that line and drops its answer.
  clients_.erase(it);  // the notifiers go before the socket they watch
  ::close(fd);
  if (acceptHeld_ && Count(true) < kMaxEnding) {
    acceptHeld_ = false;
    listening_->setEnabled(true);
  }
}

// Reads what the socket holds while the client's queue has room; what stays in the socket is
// read after the queue drains (TCP then holds the sender back).
bool Server::Receive(Client& c, bool toTheEnd) {
  static char buffer[kReadBuffer];
  bool read = false;
  while (!c.ended && c.link->Queued() < kMaxQueued) {
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      read = true;
      Split(c, buffer, n);
      // A read that did not fill the buffer took what there was; the notifier tells of more.
      if (!toTheEnd && static_cast<std::size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      Drop(c.fd, std::string("connection lost (") + std::strerror(errno) + ")");
      return false;
    }
    // The peer ended its sending side. A last line without terminator still counts.
    c.ended = true;
    if (!c.discarding && !c.partial.isEmpty()) {
      QByteArray line = std::move(c.partial);
      if (line.endsWith('\r')) line.chop(1);
      c.link->Submit(line.toStdString());
      c.lastActive = Timer();
    }
    c.partial.clear();
  }
  // The kernel delays the acknowledgement of what was read (to join it with an answer); a
  // client that sends a setting and then its error check as two small writes would have the
  // second held back by its own Nagle algorithm until then (some 40 ms). Acknowledged at once
  // instead; the kernel clears this after each use, so it is set after every read.
  if (read && !c.ended) {
    const int on = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }
  // Reading waits while the queue is full or the peer has nothing more to send.
  c.readable->setEnabled(!c.ended && c.link->Queued() < kMaxQueued);
  return true;
}

void Server::Split(Client& c, const char* data, qsizetype size) {
  qsizetype start = 0;
  while (start < size) {
    const char* nlp = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
    const qsizetype nl = nlp == nullptr ? -1 : nlp - data;
    const qsizetype end = nl < 0 ? size : nl;
    if (!c.discarding) {
      c.partial.append(data + start, end - start);
      // A terminator may follow a carriage return; it is not part of the line's length.
      const qsizetype length = c.partial.size() - (c.partial.endsWith('\r') ? 1 : 0);
      if (length > kMaxLine) {
        c.partial.clear();
        c.discarding = true;
        c.link->Submit({}, true);
      }
    }
    if (nl < 0) break;
    if (!c.discarding) {
      QByteArray line = std::move(c.partial);
      c.partial.clear();
      if (line.endsWith('\r')) line.chop(1);
      c.link->Submit(line.toStdString());
    }
    // A whole line, even one refused as too long: bytes without a terminator keep no place.
    c.spoke = true;
    c.lastActive = Timer();
    c.discarding = false;
    start = nl + 1;
  }
}

void Server::Took(Client& c, qsizetype bytes) {
  c.unsent.remove(0, bytes);
  while (bytes > 0 && !c.answers.empty()) {
    const qsizetype part = std::min(bytes, c.answers.front());
    c.answers.front() -= part;
    bytes -= part;
    if (c.answers.front() == 0) c.answers.pop_front();
  }
  c.lastActive = c.lastTaken = Timer();
}

bool Server::Flush(Client& c) {
  while (!c.unsent.isEmpty()) {
    const ssize_t n = send(c.fd, c.unsent.constData(), static_cast<size_t>(c.unsent.size()),
                           MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      Took(c, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The peer closed for good or the connection broke.
    Drop(c.fd, std::string("connection lost (") + std::strerror(n < 0 ? errno : EPIPE) + ")");
    return false;
  }
  // The answer on its way goes whole, however long; what waits behind it is bounded.
  if (!c.answers.empty() && c.unsent.size() - c.answers.front() > kMaxUnsent) {
    Drop(c.fd, "does not read its answers (over 1 MiB waiting), dropped");
    return false;
  }
  c.writable->setEnabled(!c.unsent.isEmpty());
  return true;
}

// A client whose peer has ended its side, with every line run and every answer sent, is
// closed at once.
bool Server::FinishIfDone(Client& c) {
  if (!c.ended || c.link->Queued() > 0 || c.link->Running() || !c.unsent.isEmpty()) return false;
  Drop(c.fd, "the peer ended the connection");
  return true;
}

void Server::ReapEnded(int except, bool toTheEnd) {
  std::vector<int> fds;
  for (const auto& [fd, client] : clients_) {
    if (fd != except) fds.push_back(fd);
  }
  for (int fd : fds) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) continue;
    Client& c = *it->second;
    if (Receive(c, toTheEnd)) FinishIfDone(c);
  }
}

void Server::OnReadable(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  Client& c = *it->second;
  if (!Receive(c) || FinishIfDone(c)) return;
  if (c.link->Queued() == 0) return;
  justRead_ = fd;
  RunDispatcher();
  justRead_ = -1;
}

void Server::OnWritable(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  if (Flush(*it->second)) FinishIfDone(*it->second);
}

void Server::OnAnswered(int fd, const std::string& answer) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  Client& c = *it->second;
  if (!answer.empty()) {
    if (c.unsent.isEmpty()) c.lastTaken = Timer();  // the answers begin to wait now
    c.unsent.append(answer.data(), static_cast<qsizetype>(answer.size()));
    c.unsent.append('\n');
    c.answers.push_back(static_cast<qsizetype>(answer.size()) + 1);
  }
  // Reading paused while the queue was full; it has room again.
  if (Flush(c) && !FinishIfDone(c) && !c.ended && !c.readable->isEnabled()) Receive(c);
}

void Server::CloseIdleConnections() {
  const double now = Timer();
  std::vector<int> stalled, idle;
  for (const auto& [fd, c] : clients_) {
    if (!c->unsent.isEmpty() && now - c->lastTaken >= kStallSeconds) {
      stalled.push_back(fd);
    } else if (idleSeconds_ > 0 && c->link->Queued() == 0 && !c->link->Running() &&
               !c->link->session.suspended && c->unsent.isEmpty() &&
               now - c->lastActive >= idleSeconds_) {
      idle.push_back(fd);
    }
  }
  char why[64];
  std::snprintf(why, sizeof why, "took none of its answers for %.0f s, dropped", kStallSeconds);
  for (int fd : stalled) Drop(fd, why);
  std::snprintf(why, sizeof why, "finished no line for %.0f s, closed", idleSeconds_);
  for (int fd : idle) Drop(fd, why);
}

}  // namespace scpi
