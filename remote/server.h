// The remote-control port: SCPI over a raw TCP socket (port 5025 by convention), one error
// queue per connection. Lines run on the user-interface thread one at a time, so a command
// never interleaves with another client's or with an operator's action. An answer is handed to
// the socket as soon as its line has run; between two lines the event loop turns, so a line
// from another client waits at most for the command running when it arrived.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <deque>
#include <map>
#include <memory>

#include "remote/address.h"
#include "remote/commands.h"

class QSocketNotifier;
class QTimer;

namespace scpi {

constexpr quint16 kDefaultPort = 5025;

// "ADDR:PORT", "ADDR" (port 5025), ":PORT" or empty (127.0.0.1); IPv6 as "[::1]:5025".
// Returns false with a reason in *error.
bool ParseListenAddress(const QString& spec, IpAddress* address, quint16* port, QString* error);

class Server : public QObject {
 public:
  static constexpr int kMaxClients = 4;
  static constexpr qsizetype kMaxLine = 4096;  // bytes before the terminator
  // Answers a client does not read are not kept beyond this; the client is dropped.
  static constexpr qsizetype kMaxUnsent = 1 << 20;
  // Nor does one that takes none of its waiting answers for this long: a peer whose TCP stack
  // holds its own sending back (it stopped reading, both windows shut) never sends the further
  // queries that would push its answers past kMaxUnsent.
  static constexpr double kStallSeconds = 30;
  static constexpr double kDefaultIdleSeconds = 600;

  Server();
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the port (0: one the system picks); false with the system's reason in *error.
  bool Listen(const IpAddress& address, quint16 port, QString* error);
  quint16 Port() const;  // the port listened on, 0 before
  int ClientCount() const { return static_cast<int>(clients_.size()); }

  // A connection with nothing to run or send for this long (by Timer()) is closed; 0: never.
  void SetIdleSeconds(double seconds);
  // Closes the connections idle for the set time, and those whose answers have waited
  // kStallSeconds without a byte taken; a timer calls it every second.
  void CloseIdleConnections();

 private:
  struct Pending {
    QByteArray line;
    bool tooLong = false;
  };
  struct Client {
    int fd = -1;
    QString peer;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QByteArray partial;       // bytes of a line not yet terminated
    bool discarding = false;  // inside a line that was too long, until its terminator
    bool ended = false;       // the peer sent all it will send; its lines still run and answer
    std::deque<Pending> lines;
    QByteArray unsent;      // answers the socket did not take yet
    double lastActive = 0;  // Timer() of the last byte received or answer sent
    double lastTaken = 0;   // Timer() when the peer last took answers, or they began to wait
    Session session;
  };

  void AcceptWaiting();
  void Accept(int fd);
  void OnReadable(int fd);
  void OnWritable(int fd);
  // Reads what the socket holds (toTheEnd: until it would block, so that an end after the
  // bytes is seen too); false: the connection failed and is gone.
  bool Receive(Client& c, bool toTheEnd = false);
  void Split(Client& c, const char* data, qsizetype size);
  bool Flush(Client& c);  // false: the connection failed and is gone
  void Drop(int fd, const char* why);
  bool FinishIfDone(Client& c);  // true: the connection was closed
  void ReapEnded(int except = -1, bool toTheEnd = false);
  void RunOne(int justRead = -1);
  void ScheduleRun();
  bool AnyLines() const;

  int listenFd_ = -1;
  std::unique_ptr<QSocketNotifier> listening_;
  QTimer* idleTimer_ = nullptr;
  double idleSeconds_ = kDefaultIdleSeconds;
  std::map<int, std::unique_ptr<Client>> clients_;
  int lastServed_ = -1;       // the client whose line ran last: the next one gets the turn
  bool running_ = false;      // a line is being executed
  int runningFd_ = -1;        // whose line; a command that turns the event loop cannot lose it
  bool dropRunning_ = false;  // that client is to go once its line has run
  bool scheduled_ = false;    // a run is queued on the event loop
  bool powerOn_ = true;       // the power-on event is still to be given to a client
};

}  // namespace scpi
