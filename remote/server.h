// The remote-control port: SCPI over a raw TCP socket (port 5025 by convention), one error
// queue per connection. Lines run on the user-interface thread one at a time, so a command
// never interleaves with another client's or with an operator's action.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <deque>
#include <map>
#include <memory>

#include "remote/commands.h"

class QTcpServer;
class QTcpSocket;

namespace scpi {

constexpr quint16 kDefaultPort = 5025;

// "ADDR:PORT", "ADDR" (port 5025), ":PORT" or empty (127.0.0.1); IPv6 as "[::1]:5025".
// Returns false with a reason in *error.
bool ParseListenAddress(const QString& spec, QHostAddress* address, quint16* port, QString* error);

class Server : public QObject {
 public:
  static constexpr int kMaxClients = 4;
  static constexpr qsizetype kMaxLine = 4096;  // bytes before the terminator
  // Answers a client does not read are not kept beyond this; the client is dropped.
  static constexpr qint64 kMaxUnsent = 1 << 20;

  Server();
  ~Server() override;

  bool Listen(const QHostAddress& address, quint16 port, QString* error);
  quint16 Port() const;
  int ClientCount() const { return static_cast<int>(clients_.size()); }

 private:
  struct Pending {
    QByteArray line;
    bool tooLong = false;
  };
  struct Client {
    QTcpSocket* socket = nullptr;
    QByteArray partial;       // bytes of a line not yet terminated
    bool discarding = false;  // inside a line that was too long, until its terminator
    bool closed = false;      // the client hung up; its last lines still run, unanswered
    std::deque<Pending> lines;
    Session session;
  };

  void OnNewConnection();
  void OnReadable(QTcpSocket* socket);
  void OnDisconnected(QTcpSocket* socket);
  void Split(Client& c);
  void Drop(QTcpSocket* socket);
  void ProcessLines();
  void ScheduleProcessing();

  QTcpServer* server_ = nullptr;
  std::map<QTcpSocket*, std::unique_ptr<Client>> clients_;
  bool powerOn_ = true;     // the power-on event is still to be given to a client
  bool running_ = false;    // a line is being executed
  bool scheduled_ = false;  // a processing turn is queued on the event loop
};

}  // namespace scpi
