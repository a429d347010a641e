// The web port: libmicrohttpd driven from the program's event loop. The daemon runs without a
// thread of its own: its epoll descriptor is watched by a QSocketNotifier, its next time-out by
// a QTimer, and every request is answered on the user-interface thread, where the panels and
// the command path live. Commands of the page and the API run as a remote-control channel in
// turn with every other interface's; the event streams are suspended connections, resumed when
// the state they show changes.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "remote/address.h"
#include "remote/web/policy.h"

struct MHD_Daemon;
struct MHD_Connection;
class QSocketNotifier;
class QTimer;

namespace web {

class HttpServer : public QObject {
 public:
  static constexpr unsigned kMaxConnections = 32;  // every client at once
  static constexpr unsigned kMaxPerPeer = 24;      // of one address
  static constexpr std::size_t kMaxStreams = 16;   // open pages following the state
  static constexpr std::size_t kMaxHeavy = 4;      // history downloads being sent at once
  static constexpr std::size_t kMemoryPerConnection = 32 * 1024;  // headers and buffers
  static constexpr unsigned kTimeoutSeconds = 30;        // a silent or stalled client is dropped
  static constexpr std::size_t kMaxBody = 16 * 1024;     // a command request's body
  static constexpr std::size_t kMaxHistoryBatch = 5000;  // samples per history answer
  static constexpr int kLookMs = 100;                    // how often open pages' state is looked at
  static constexpr int kKeepAliveMs = 15000;             // a comment on every quiet stream

  HttpServer();
  ~HttpServer() override;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool Listen(const scpi::IpAddress& address, std::uint16_t port, Policy policy,
              std::string* error);
  std::uint16_t Port() const;
  std::size_t StreamCount() const { return streams_.size(); }
  const std::string& LastError() const { return lastError_; }

  // Looks at the instrument's state; when it changed since the last look, every open stream
  // gets it. Called by a timer while streams are open, and after every remote line.
  void Publish();
  // Runs the daemon: what its descriptors have to offer and its time-outs.
  void Run();

  struct Request;
  struct Stream;

 private:
  friend struct Dispatch;
  int Handle(MHD_Connection* connection, const char* url, const char* method, const char* upload,
             std::size_t* uploadSize, void** state);
  int HandleGet(MHD_Connection* connection, const std::string& path);
  int HandleCommands(MHD_Connection* connection, Request& request);
  int OpenStream(MHD_Connection* connection);
  void Finished(Request* request);
  void StreamGone(Stream* stream);
  void FillStream(Stream& stream);
  void ScheduleRun();
  void Rearm();
  void ResumeAll();

  MHD_Daemon* daemon_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer* timeout_ = nullptr;
  QTimer* look_ = nullptr;
  QTimer* keepAlive_ = nullptr;
  Policy policy_;
  FailureBackoff backoff_;
  bool inRun_ = false;
  bool runScheduled_ = false;
  bool stopping_ = false;
  std::set<Stream*> streams_;
  std::set<Request*> running_;  // command requests whose lines are being run
  std::size_t heavy_ = 0;
  std::string status_;  // the state last published
  std::uint64_t version_ = 0;
  std::string lastError_;
};

}  // namespace web
