// The remote-control port: SCPI over a raw TCP socket (port 5025 by convention), one error
// queue per connection. Lines run through the dispatcher, one at a time on the user-interface
// thread in turn with every other remote session's. An answer is handed to the socket as soon
// as its line has run; between two lines the event loop turns, so a line from another client
// waits at most for the command running when it arrived.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <map>
#include <memory>

#include "remote/address.h"
#include "remote/dispatcher.h"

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
  static constexpr qsizetype kMaxLine = kMaxLineLength;  // bytes before the terminator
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
  // A connection's place in the turn-taking of every remote interface.
  class Link : public Channel {
   public:
    Link(Server* server, int fd) : Channel("socket"), server_(server), fd_(fd) {}

   protected:
    void Answered(const std::string& response) override { server_->OnAnswered(fd_, response); }

   private:
    Server* server_;
    int fd_;
  };
  struct Client {
    int fd = -1;
    QString peer;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QByteArray partial;       // bytes of a line not yet terminated
    bool discarding = false;  // inside a line that was too long, until its terminator
    bool ended = false;       // the peer sent all it will send; its lines still run and answer
    QByteArray unsent;        // answers the socket did not take yet
    double lastActive = 0;    // Timer() of the last byte received or answer sent
    double lastTaken = 0;     // Timer() when the peer last took answers, or they began to wait
    std::unique_ptr<Link> link;
  };

  void AcceptWaiting();
  void Accept(int fd);
  void OnReadable(int fd);
  void OnWritable(int fd);
  void OnAnswered(int fd, const std::string& response);
  // Reads what the socket holds (toTheEnd: until it would block, so that an end after the
  // bytes is seen too); false: the connection failed and is gone.
  bool Receive(Client& c, bool toTheEnd = false);
  void Split(Client& c, const char* data, qsizetype size);
  bool Flush(Client& c);  // false: the connection failed and is gone
  void Drop(int fd, const char* why);
  bool FinishIfDone(Client& c);  // true: the connection was closed
  void ReapEnded(int except = -1, bool toTheEnd = false);

  int listenFd_ = -1;
  std::unique_ptr<QSocketNotifier> listening_;
  QTimer* idleTimer_ = nullptr;
  double idleSeconds_ = kDefaultIdleSeconds;
  std::map<int, std::unique_ptr<Client>> clients_;
  int beforeTurn_ = 0;  // the dispatcher's look at every socket before a turn
  int justRead_ = -1;   // the client read a moment ago, not read again before its turn
};

}  // namespace scpi
