// The VXI-11 server: the core channel (links, writes, reads, status byte, clear, locks), the
// abort channel and the interrupt channel, over ONC RPC on TCP, on the program's own event
// loop. Every socket is a plain non-blocking one watched by a QSocketNotifier; a call that
// must wait (a read for its line's answer, a write or read for another link's lock) keeps its
// reply back and stops reading its connection, but never the loop.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "remote/address.h"
#include "remote/vxi11_rpc.h"

class QTimer;

namespace vxi11 {

class Server : public QObject {
 public:
  static constexpr int kMaxLinks = 4;                 // as many as the raw port's clients
  static constexpr int kMaxConnections = 16;          // core, abort and idle ones together
  static constexpr std::size_t kMaxRecvSize = 16384;  // one device_write's data at most
  static constexpr std::size_t kMaxRecord = kMaxRecvSize + 1024;
  static constexpr std::size_t kMaxReadPiece = 1 << 20;  // one device_read's data at most
  static constexpr std::size_t kMaxUnread = 1 << 20;     // answers a link leaves unread
  static constexpr std::size_t kMaxQueued = 64;          // lines a link has waiting
  static constexpr double kStallSeconds = 30;
  // With every connection taken, one that holds no link and has sent nothing for this long (a
  // client whose create_link was refused and that keeps its socket, a port scan) gives its place
  // to a new one, so no such pile locks VISA out.
  static constexpr double kPlaceGraceSeconds = 1;
  static constexpr double kDefaultIdleSeconds = 600;

  Server();
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the core channel on address:port (0: the system picks) and the abort channel beside
  // it on a port of its own.
  bool Listen(const scpi::IpAddress& address, std::uint16_t port, QString* error);
  std::uint16_t Port() const;
  std::uint16_t AbortPort() const;
  int LinkCount() const { return static_cast<int>(links_.size()); }
  int WaitingCalls() const;  // calls whose reply is held back
  void SetIdleSeconds(double seconds) { idleSeconds_ = seconds; }

  // The board's serial number as *IDN? shows it ("0" without a board): besides inst0 the one
  // device name a link is created for.
  void SetSerialSource(std::function<std::string()> source) { serial_ = std::move(source); }
  // Asked for a create_link naming another device: may take the connection (its socket and
  // the bytes read from it so far, the create_link call's first) and return true; the server
  // then forgets it without closing it.
  using HandOff = std::function<bool(const std::string& device, int fd, const std::string& bytes)>;
  void SetHandOff(HandOff handOff) { handOff_ = std::move(handOff); }
  // A connection another instance handed over: its socket and the bytes already read.
  void Adopt(int fd, const std::string& bytes);

  // Replies to the calls whose lock or I/O time-out has passed (by Timer()), closes idle
  // links and connections and those whose replies are not taken; timers call it.
  void CheckDeadlines();

 private:
  struct Connection;
  struct Link;
  enum class Outcome { kReplied, kWait };

  bool OpenListener(const scpi::IpAddress& address, std::uint16_t port, int* fd,
                    std::unique_ptr<QSocketNotifier>* notifier, bool abortChannel, QString* error);
  void AcceptWaiting(int listenFd, bool abortChannel);
  Connection* AddConnection(int fd, bool abortChannel);
  // True when a place is free, or was made free by closing a connection that holds no link.
  bool MakeRoom();
  void OnReadable(int fd);
  void OnWritable(int fd);
  void ProcessRecords(Connection& c);
  void Close(int fd, const char* why, bool closeSocket = true);
  void ReapDead();  // closes the connections marked dead
  void Send(Connection& c, const std::string& record);
  bool Flush(Connection& c);

  // One call: replies, or leaves it waiting (retried by RetryDeferred()).
  Outcome Handle(Connection& c, const Call& call, double arrived, bool* handedOff);
  Outcome HandleCore(Connection& c, const Call& call, double arrived, XdrReader& in,
                     bool* handedOff);
  Outcome CreateLink(Connection& c, const Call& call, double arrived, XdrReader& in,
                     bool* handedOff);
  Outcome Write(Connection& c, Link& link, const Call& call, double arrived, XdrReader& in);
  Outcome Read(Connection& c, Link& link, const Call& call, double arrived, XdrReader& in);
  Outcome Generic(Connection& c, Link& link, const Call& call, double arrived, XdrReader& in);
  Outcome Lock(Connection& c, Link& link, const Call& call, double arrived, XdrReader& in);
  void Unlock(Connection& c, Link& link, const Call& call);
  void Abort(Connection& c, const Call& call, XdrReader& in);
  void CreateInterruptChannel(Connection& c, const Call& call, XdrReader& in);
  void EnableSrq(Connection& c, const Call& call, XdrReader& in);
  // The procedure's result with this error and its other fields empty.
  void ReplyError(Connection& c, std::uint32_t xid, std::uint32_t procedure, std::int32_t error);
  // A call held by another link's lock: waits when it says so and has time (true, *outcome
  // kWait), else replies with error 11 (true, kReplied); false: the call may go on.
  bool LockedOut(Connection& c, const Link& link, const Call& call, std::int32_t flags,
                 std::uint32_t lockTimeoutMs, double arrived, Outcome* outcome);
  // Leaves the call waiting until deadline (by Timer()), then it ends with error.
  Outcome Wait(Connection& c, std::int32_t link, double deadline, std::int32_t error);
  Link* LinkOf(Connection& c, std::int32_t id);

  void Answered(Link& link, const std::string& response);
  void Destroy(std::int32_t id);
  void RetryDeferred();
  void ArmDeadlineTimer();
  void CheckServiceRequest(Link& link);
  int StatusByte(Link& link, bool readBoard);

  int listenFd_ = -1;
  int abortFd_ = -1;
  std::unique_ptr<QSocketNotifier> listening_;
  std::unique_ptr<QSocketNotifier> abortListening_;
  QTimer* tick_ = nullptr;      // idle and stall checks, every second
  QTimer* deadline_ = nullptr;  // the nearest time-out of a waiting call
  double idleSeconds_ = kDefaultIdleSeconds;
  std::map<int, std::unique_ptr<Connection>> connections_;
  std::map<std::int32_t, std::unique_ptr<Link>> links_;
  std::int32_t nextLink_ = 1;
  std::int32_t lockHolder_ = 0;  // the link holding the device's lock, 0: none
  std::function<std::string()> serial_;
  HandOff handOff_;
  bool retrying_ = false;
  const std::string* current_ = nullptr;  // the record of the call being handled
};

// "inst0", or the serial number, in any letter case.
bool DeviceNameMatches(const std::string& device, const std::string& serial);

}  // namespace vxi11
