// The remote-control port. Bytes are cut into lines per connection; a line longer than
// kMaxLine is refused whole with -223. Complete lines run a few at a time, clients in turn,
// with the event loop in between, so a flooding client neither starves the others nor
// freezes the window.
#include "remote/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "panel/log.h"

namespace scpi {
namespace {

constexpr int kLinesPerTurn = 16;       // lines run before the event loop gets a turn
constexpr std::size_t kMaxQueued = 64;  // complete lines held per client before reading stops
constexpr qint64 kReadBuffer = 64 * 1024;
// A peer that vanished without closing (a rack PC that lost its cable or power) is found by
// TCP keepalive: first probe after a minute of silence, then every 10 s, given up after 6.
constexpr int kKeepIdleS = 60;
constexpr int kKeepIntervalS = 10;
constexpr int kKeepProbes = 6;

// The server never speaks unasked, so without probes such a peer would hold one of the few
// client places until the program ends.
void KeepAlive(QTcpSocket* socket) {
  socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  const int fd = static_cast<int>(socket->socketDescriptor());
  if (fd < 0) return;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

}  // namespace

bool ParseListenAddress(const QString& spec, QHostAddress* address, quint16* port, QString* error) {
  QString host = spec;
  QString portText;
  if (spec.startsWith('[')) {
    const qsizetype close = spec.indexOf(']');
    if (close < 0) {
      *error = "unterminated [ in " + spec;
      return false;
    }
    host = spec.mid(1, close - 1);
    const QString rest = spec.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(':')) {
        *error = "':' expected after ] in " + spec;
        return false;
      }
      portText = rest.mid(1);
    }
  } else if (spec.count(':') == 1) {
    const qsizetype colon = spec.indexOf(':');
    host = spec.left(colon);
    portText = spec.mid(colon + 1);
  }
  if (host.isEmpty()) host = "127.0.0.1";
  // IPv4 only in full: the old short forms ("0", "127.1", "5025") would quietly open the port
  // on every interface or somewhere unintended; a bare number is far more likely a port.
  const bool ipv4 = !host.contains(':');
  if (!address->setAddress(host) || (ipv4 && host.count('.') != 3)) {
    *error = "not an IP address: " + host;
    bool number = false;
    host.toUInt(&number);
    if (number) *error += " (a port alone is written :" + host + ")";
    return false;
  }
  *port = kDefaultPort;
  if (!portText.isEmpty()) {
    bool ok = false;
    const uint p = portText.toUInt(&ok);
    if (!ok || p > 65535) {
      *error = "not a port number: " + portText;
      return false;
    }
    *port = static_cast<quint16>(p);
  }
  return true;
}

Server::Server() : server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, [this] { OnNewConnection(); });
}

Server::~Server() {
  for (auto& [socket, client] : clients_) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

bool Server::Listen(const QHostAddress& address, quint16 port, QString* error) {
  if (!server_->listen(address, port)) {
    *error = server_->errorString();
    return false;
  }
  return true;
}

quint16 Server::Port() const {
  return server_->serverPort();
}

void Server::OnNewConnection() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    if (static_cast<int>(clients_.size()) >= kMaxClients) {
      DbugPrintf("Remote control: connection from %s refused, %d clients already\n",
                 qPrintable(socket->peerAddress().toString()), kMaxClients);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto client = std::make_unique<Client>();
    client->socket = socket;
    // The program's start is its power-on: the first client's event status register shows
    // it, once per run.
    if (powerOn_) {
      client->session.esr |= kEsrPowerOn;
      powerOn_ = false;
    }
    socket->setReadBufferSize(kReadBuffer);
    KeepAlive(socket);
    clients_[socket] = std::move(client);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnDisconnected(socket); });
    DbugPrintf("Remote control: client %s:%u connected\n",
               qPrintable(socket->peerAddress().toString()), socket->peerPort());
  }
}

// A client that sends its commands and hangs up at once (a shell one-liner) still has them
// run: the lines it sent are kept, a last line without terminator included.
void Server::OnDisconnected(QTcpSocket* socket) {
  auto it = clients_.find(socket);
  if (it == clients_.end()) return;
  Client& c = *it->second;
  c.closed = true;
  ScheduleProcessing();
}

void Server::Drop(QTcpSocket* socket) {
  auto it = clients_.find(socket);
  if (it == clients_.end()) return;
  clients_.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void Server::OnReadable(QTcpSocket* socket) {
  auto it = clients_.find(socket);
  if (it == clients_.end()) return;
  Split(*it->second);
  ScheduleProcessing();
}

// Moves the socket's bytes into complete lines while the client's queue has room; what stays
// in the socket is read after the queue drains (TCP then holds the sender back).
void Server::Split(Client& c) {
  while (c.lines.size() < kMaxQueued && c.socket->bytesAvailable() > 0) {
    const QByteArray chunk = c.socket->read(kReadBuffer);
    qsizetype start = 0;
    while (start < chunk.size()) {
      const qsizetype nl = chunk.indexOf('\n', start);
      const qsizetype end = nl < 0 ? chunk.size() : nl;
      if (!c.discarding) {
        c.partial.append(chunk.constData() + start, end - start);
        // A terminator may follow a carriage return; it is not part of the line's length.
        const qsizetype length = c.partial.size() - (c.partial.endsWith('\r') ? 1 : 0);
        if (length > kMaxLine) {
          c.partial.clear();
          c.discarding = true;
          c.lines.push_back({QByteArray(), true});
        }
      }
      if (nl < 0) break;
      if (!c.discarding) {
        QByteArray line = std::move(c.partial);
        c.partial.clear();
        if (line.endsWith('\r')) line.chop(1);
        c.lines.push_back({std::move(line), false});
      }
      c.discarding = false;
      start = nl + 1;
    }
  }
  if (c.closed && c.socket->bytesAvailable() == 0 && c.lines.size() < kMaxQueued) {
    if (!c.discarding && !c.partial.isEmpty()) {
      QByteArray line = std::move(c.partial);
      if (line.endsWith('\r')) line.chop(1);
      c.lines.push_back({std::move(line), false});
    }
    c.partial.clear();
  }
}

void Server::ScheduleProcessing() {
  if (scheduled_ || running_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    ProcessLines();
  });
}

void Server::ProcessLines() {
  if (running_) return;
  running_ = true;
  int budget = kLinesPerTurn;
  bool more = true;
  while (budget > 0 && more) {
    more = false;
    // Clients in turn, one line each; the map may lose a client whose answer overflowed.
    std::vector<QTcpSocket*> order;
    for (auto& [socket, client] : clients_) order.push_back(socket);
    for (QTcpSocket* socket : order) {
      auto it = clients_.find(socket);
      if (it == clients_.end()) continue;
      Client& c = *it->second;
      if (c.lines.empty()) Split(c);
      if (c.lines.empty()) {
        if (c.closed) Drop(socket);
        continue;
      }
      Pending p = std::move(c.lines.front());
      c.lines.pop_front();
      --budget;
      if (p.tooLong) {
        PushError(c.session, kTooMuchData, "line longer than 4096 bytes");
      } else {
        const std::string answer =
            ExecuteLine(c.session, std::string_view(p.line.constData(), p.line.size()));
        if (!answer.empty() && !c.closed) {
          c.socket->write(answer.data(), static_cast<qint64>(answer.size()));
          c.socket->write("\n", 1);
        }
        if (c.socket->bytesToWrite() > kMaxUnsent) {
          DbugPrintf("Remote control: client %s does not read its answers, dropped\n",
                     qPrintable(c.socket->peerAddress().toString()));
          Drop(socket);
          continue;
        }
      }
      if (!c.lines.empty() || c.socket->bytesAvailable() > 0 || c.closed) more = true;
    }
  }
  running_ = false;
  for (auto& [socket, client] : clients_) {
    if (!client->lines.empty() || socket->bytesAvailable() > 0 || client->closed) {
      ScheduleProcessing();
      break;
    }
  }
}

}  // namespace scpi
