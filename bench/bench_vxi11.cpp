// A query over VXI-11 (device_write, then device_read: two RPCs) against the same query over
// the raw socket, in the same run and the same event loop, alternating, on the simulated
// board. Prints each median round trip and their ratio (goal: 2.5 at most).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "bench_board.h"
#include "remote/server.h"
#include "remote/vxi11_rpc.h"
#include "remote/vxi11_server.h"

namespace {

// Connects to a loopback port with a blocking connect. This works although the servers run in this
// same thread, because the kernel finishes the handshake for a listening socket before the server
// accepts it. Returns -1 on failure with the socket already closed; otherwise the caller owns the
// descriptor.
int ConnectTo(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Turns the loop (the servers run in it) until the bytes in *in satisfy done.
template <typename Done>
bool Receive(int fd, std::string* in, Done done) {
  char buffer[4096];
  // The bound counts turns of the loop, not time. The recv must not block: the servers answer only
  // while this thread turns the loop, so a blocking read would wait forever.
  for (int spins = 0; spins < 1000000; ++spins) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) in->append(buffer, static_cast<std::size_t>(n));
    if (n == 0) return false;
  }
  return false;
}

std::string RawQuery(int fd, const std::string& line) {
  const std::string out = line + "\n";
  send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  std::string in;
  Receive(fd, &in, [&] { return !in.empty() && in.back() == '\n'; });
  return in;
}

// Makes one RPC at a time: the next whole record on the connection is taken as the reply to the
// call just sent, so calls must not overlap.
class RpcClient {
 public:
  explicit RpcClient(int fd) : fd_(fd) {}
  std::string Call(std::uint32_t procedure, const std::string& args) {
    const std::string out =
        vxi11::Frame(vxi11::CallRecord(++xid_, vxi11::kCoreProgram, 1, procedure, args));
    send(fd_, out.data(), out.size(), MSG_NOSIGNAL);
    std::string raw, record;
    reader_ = vxi11::RecordReader(1 << 20);
    // Each pass feeds only the new bytes and then clears raw, so no byte reaches the reader twice.
    // A record split over several reads is put together by the reader.
    Receive(fd_, &raw, [&] {
      reader_.Feed(raw.data(), raw.size());
      raw.clear();
      return reader_.Next(&record) == 1;
    });
    // An accepted reply with an empty verifier starts with six 4-byte words, 24 bytes, before the
    // results. A record no longer than that, or none at all, gives an empty string.
    return record.size() > 24 ? record.substr(24) : std::string();  // past the reply header
  }

 private:
  int fd_;
  std::uint32_t xid_ = 0;
  vxi11::RecordReader reader_{1 << 20};
};

// Takes a copy, so the caller's samples keep their order. With an even count it gives the upper of
// the two middle values: index 2 of 4.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Vxi11QueryAgainstRawSocket(benchmark::State& state) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("no simulated board");
  scpi::Server raw;
  vxi11::Server vxi;
  QString error;
  if (!raw.Listen(scpi::IpAddress(), 0, &error) || !vxi.Listen(scpi::IpAddress(), 0, &error)) {
    return state.SkipWithError(error.toStdString().c_str());
  }
  const int rawFd = ConnectTo(raw.Port());
  const int vxiFd = ConnectTo(vxi.Port());
  if (rawFd < 0 || vxiFd < 0) return state.SkipWithError("cannot connect");
  RpcClient rpc(vxiFd);
  vxi11::XdrWriter link;
  link.I32(1).U32(0).U32(0).Opaque("inst0");
  vxi11::XdrReader linkReply(rpc.Call(vxi11::kCreateLink, link.Bytes()));
  std::int32_t linkError = -1, lid = 0;
  linkReply.I32(&linkError);
  linkReply.I32(&lid);
  if (linkError != 0) return state.SkipWithError("no link");
  vxi11::XdrWriter write;
  write.I32(lid).U32(1000).U32(0).I32(vxi11::kFlagEnd).Opaque("FREQ?\n");
  vxi11::XdrWriter read;
  // The flags word is 0, so the termination character after it is not in force and the read ends
  // at the end of the message or at 1024 bytes.
  read.I32(lid).U32(1024).U32(1000).U32(0).I32(0).I32('\n');
  std::vector<double> rawUs, vxiUs;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // The two queries share t1 and alternate, so a slow drift of the machine weighs on both
    // medians alike. The arguments were encoded before the loop; only the call record around them
    // is built within the timing.
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(RawQuery(rawFd, "FREQ?"));
    const auto t1 = Clock::now();
    rpc.Call(vxi11::kDeviceWrite, write.Bytes());
    benchmark::DoNotOptimize(rpc.Call(vxi11::kDeviceRead, read.Bytes()));
    const auto t2 = Clock::now();
    rawUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    vxiUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  const double r = Median(rawUs), v = Median(vxiUs);
  state.counters["raw_us"] = r;
  state.counters["vxi11_us"] = v;
  state.counters["ratio"] = r > 0 ? v / r : 0;
  ::close(rawFd);
  ::close(vxiFd);
}
BENCHMARK(BM_Vxi11QueryAgainstRawSocket)->UseRealTime()->Iterations(3000);

}  // namespace
