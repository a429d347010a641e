// What the VXI-11 server keeps per connection and per link (shared by its two source files).
#pragma once

#include <unistd.h>

#include <QSocketNotifier>
#include <deque>
#include <memory>
#include <string>

#include "remote/dispatcher.h"
#include "remote/vxi11_rpc.h"
#include "remote/vxi11_server.h"

namespace vxi11 {

struct Server::Connection {
  explicit Connection(std::size_t maxRecord) : reader(maxRecord) {}
  ~Connection() { CloseInterrupt(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd = -1;
  bool abortChannel = false;
  std::string peer;
  std::unique_ptr<QSocketNotifier> readable;
  std::unique_ptr<QSocketNotifier> writable;
  RecordReader reader;
  std::string out;             // framed replies the socket has not taken yet
  double lastActive = 0;       // Timer() of the last byte in or out
  double lastTaken = 0;        // Timer() when the peer last took replies, or they began to wait
  const char* dead = nullptr;  // why it is to be closed, once the handler in hand returns

  // The call held back (its record kept whole), and what ends its wait.
  bool waiting = false;
  std::string waitRecord;
  std::uint32_t waitProcedure = 0;
  std::int32_t waitLink = 0;
  double waitArrived = 0;
  double waitDeadline = 0;
  std::int32_t waitError = 0;

  // The interrupt channel back to the client (create_intr_chan), over TCP.
  int intrFd = -1;
  std::unique_ptr<QSocketNotifier> intrReadable;
  std::uint32_t intrProgram = 0;
  std::uint32_t intrVersion = 0;
  std::uint32_t intrXid = 0;
  void CloseInterrupt() {
    intrReadable.reset();
    if (intrFd >= 0) ::close(intrFd);
    intrFd = -1;
  }
};

// A link is a remote-control session like a raw connection: a channel of the dispatcher.
struct Server::Link : scpi::Channel {
  Link(Server* s, std::int32_t linkId, int connection)
      : scpi::Channel("vxi11"), server(s), id(linkId), fd(connection) {}
  Server* server;
  std::int32_t id;
  int fd;  // its connection
  std::string device;
  std::string partial;              // bytes of a line whose end has not come
  bool discarding = false;          // inside a line that was too long, until its end
  std::deque<std::string> answers;  // each with its terminator
  std::size_t frontTaken = 0;       // bytes of the first answer already read
  std::size_t unread = 0;
  bool endedAtCount = false;  // the last read ended an answer with exactly the bytes asked for
  int discardAnswers = 0;     // answers of lines cleared while they ran
  bool srqEnabled = false;
  std::string srqHandle;
  bool lastSummary = false;  // the master summary bit as last seen
  double lastActive = 0;

 protected:
  void Answered(const std::string& response) override { server->Answered(*this, response); }
};

}  // namespace vxi11
