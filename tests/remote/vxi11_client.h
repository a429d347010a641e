// A VXI-11 client for the protocol tests: RPC calls over a loopback TCP connection, the
// replies read while the event loop turns (the server runs on the same thread).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "remote/vxi11_rpc.h"

namespace vxi11test {

// Turns the event loop until done() holds; false when it never does within the bound.
inline bool Pump(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

struct Reply {
  bool accepted = false;   // MSG_ACCEPTED (else denied)
  std::uint32_t stat = 0;  // accept_stat, or reject_stat when denied
  std::string results;
};

inline bool ParseReply(const std::string& record, std::uint32_t xid, Reply* reply) {
  vxi11::XdrReader in(record);
  std::uint32_t gotXid = 0, type = 0, replyStat = 0;
  if (!in.U32(&gotXid) || gotXid != xid || !in.U32(&type) || type != 1 || !in.U32(&replyStat)) {
    return false;
  }
  reply->accepted = replyStat == 0;
  if (reply->accepted) {
    std::uint32_t flavour = 0;
    std::string body;
    if (!in.U32(&flavour) || !in.Opaque(&body, 400)) return false;
  }
  if (!in.U32(&reply->stat)) return false;
  reply->results = record.substr(in.Position());
  return true;
}

class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void SendRaw(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  std::uint32_t Send(std::uint32_t program, std::uint32_t procedure, const std::string& args,
                     std::uint32_t version = vxi11::kProgramVersion) {
    const std::uint32_t xid = ++xid_;
    SendRaw(vxi11::Frame(vxi11::CallRecord(xid, program, version, procedure, args)));
    return xid;
  }
  // The next reply record; false when the connection closed or nothing came.
  bool Next(std::string* record) {
    bool closed = false, got = false;
    Pump([&] {
      Take(&closed);
      got = reader_.Next(record) == 1;
      return got || closed;
    });
    return got;
  }
  // Whether the reply of a call has come (without waiting for it).
  bool Ready(std::string* record) {
    bool closed = false;
    Take(&closed);
    return reader_.Next(record) == 1;
  }
  // The server closed the connection (turning the loop until it has, within the bound).
  bool ClosedByServer() {
    bool closed = false;
    Pump([&] {
      Take(&closed);
      return closed;
    });
    return closed;
  }
  // A call and its accepted reply's results; empty with *ok false otherwise.
  std::string Call(std::uint32_t procedure, const std::string& args, bool* ok = nullptr,
                   std::uint32_t program = vxi11::kCoreProgram) {
    const std::uint32_t xid = Send(program, procedure, args);
    return Await(xid, ok);
  }
  std::string Await(std::uint32_t xid, bool* ok = nullptr) {
    std::string record;
    Reply reply;
    const bool good = Next(&record) && ParseReply(record, xid, &reply) && reply.accepted &&
                      reply.stat == vxi11::kSuccess;
    if (ok != nullptr) *ok = good;
    return good ? reply.results : std::string();
  }

 private:
  void Take(bool* closed) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        reader_.Feed(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) *closed = true;
      return;
    }
  }
  int fd_ = -1;
  bool connected_ = false;
  std::uint32_t xid_ = 0;
  vxi11::RecordReader reader_{1 << 24};
};

// Argument encoders of the core channel's calls.
inline std::string CreateLinkArgs(const std::string& device, bool lock = false,
                                  std::uint32_t lockTimeout = 0) {
  vxi11::XdrWriter w;
  w.I32(1).U32(lock ? 1 : 0).U32(lockTimeout).Opaque(device);
  return w.Bytes();
}
inline std::string WriteArgs(std::int32_t lid, const std::string& data,
                             std::int32_t flags = vxi11::kFlagEnd, std::uint32_t lockTimeout = 0,
                             std::uint32_t ioTimeout = 1000) {
  vxi11::XdrWriter w;
  w.I32(lid).U32(ioTimeout).U32(lockTimeout).I32(flags).Opaque(data);
  return w.Bytes();
}
inline std::string ReadArgs(std::int32_t lid, std::uint32_t requestSize,
                            std::uint32_t ioTimeout = 1000, std::int32_t flags = 0,
                            char termChar = '\n', std::uint32_t lockTimeout = 0) {
  vxi11::XdrWriter w;
  w.I32(lid).U32(requestSize).U32(ioTimeout).U32(lockTimeout).I32(flags).I32(termChar);
  return w.Bytes();
}
inline std::string GenericArgs(std::int32_t lid, std::int32_t flags = 0,
                               std::uint32_t lockTimeout = 0) {
  vxi11::XdrWriter w;
  w.I32(lid).I32(flags).U32(lockTimeout).U32(1000);
  return w.Bytes();
}
inline std::string LockArgs(std::int32_t lid, std::int32_t flags, std::uint32_t lockTimeout) {
  vxi11::XdrWriter w;
  w.I32(lid).I32(flags).U32(lockTimeout);
  return w.Bytes();
}
inline std::string LinkArg(std::int32_t lid) {
  vxi11::XdrWriter w;
  w.I32(lid);
  return w.Bytes();
}

// The first field of a result (the error of every VXI-11 result).
inline std::int32_t ErrorOf(const std::string& results) {
  vxi11::XdrReader in(results);
  std::int32_t error = -1;
  in.I32(&error);
  return error;
}

}  // namespace vxi11test
