// The remote-control port: SCPI over a raw TCP socket (port 5025 by convention), one error
// queue per connection. Lines run through the dispatcher, one at a time on the user-interface
// thread in turn with every other remote session's. An answer is handed to the socket as soon
// as its line has run; between two lines the event loop turns, so a line from another client
// waits at most for the command running when it arrived.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "remote/address.h"
#include "remote/dispatcher.h"

class QSocketNotifier;
class QTimer;

namespace scpi {

// ParseListenAddress (address.h) in Qt's strings.
bool ParseListenAddress(const QString& spec, IpAddress* address, quint16* port, QString* error);

class Server : public QObject {
 public:
  static constexpr int kMaxClients = 4;
  static constexpr qsizetype kMaxLine = kMaxLineLength;  // bytes before the terminator
  // Answers a client does not read are not kept beyond this; the client is dropped. The answer
  // on its way is not counted: one answer however long (the history's block) goes whole to a
  // client that reads it; those queued behind it are bounded.
  static constexpr qsizetype kMaxUnsent = 1 << 20;
  // Nor does one that takes none of its waiting answers for this long: a peer whose TCP stack
  // holds its own sending back (it stopped reading, both windows shut) never sends the further
  // queries that would push its answers past kMaxUnsent.
  static constexpr double kStallSeconds = 30;
  static constexpr double kDefaultIdleSeconds = 600;
  // With every place taken, a connection that has not finished a line for this long (one that
  // never sent a line: a port scan's or a health check's; one stuck in the middle of a line: a
  // trickle), with nothing to run or send, gives its place to the new one.
  static constexpr double kPlaceGraceSeconds = 1;
  // Connections whose peers have ended hold no place while their last lines run and their
  // answers go; beyond this many, new connections wait in the backlog until some are done.
  static constexpr int kMaxEnding = 16;

  Server();
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the port (0: one the system picks); false with the system's reason in *error.
  bool Listen(const IpAddress& address, quint16 port, QString* error);
  quint16 Port() const;  // the port listened on, 0 before
  int ClientCount() const { return static_cast<int>(clients_.size()); }  // ending ones too

  // A connection with nothing to run or send that has not finished a line for this long (by
  // Timer(); an answer taken counts as well) is closed; 0: never.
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
    bool spoke = false;       // it has sent a whole line
    QByteArray unsent;        // answers the socket did not take yet
    std::deque<qsizetype> answers;  // the bytes of each in unsent, the first's yet to go
    double lastActive = 0;  // Timer() of the connection, its last whole line or answer taken
    double lastTaken = 0;   // Timer() when the peer last took answers, or they began to wait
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
  bool Flush(Client& c);                      // false: the connection failed and is gone
  void Drop(int fd, const std::string& why);  // logs the disconnection with its reason
  int Count(bool ended) const;                // connections whose peer has (not) ended
  bool GiveAPlace();                          // true: a connection gave its place to a new one
  void Took(Client& c, qsizetype bytes);
  bool FinishIfDone(Client& c);  // true: the connection was closed
  void ReapEnded(int except = -1, bool toTheEnd = false);

  int listenFd_ = -1;
  std::unique_ptr<QSocketNotifier> listening_;
  QTimer* idleTimer_ = nullptr;
  double idleSeconds_ = kDefaultIdleSeconds;
  std::map<int, std::unique_ptr<Client>> clients_;
  int beforeTurn_ = 0;       // the dispatcher's look at every socket before a turn
  int justRead_ = -1;        // the client read a moment ago, not read again before its turn
  bool acceptHeld_ = false;  // kMaxEnding connections are ending: accepting waits
};

}  // namespace scpi
