// Round trips over a loopback TCP connection, as a script on the same machine sees them: a
// query (FREQ?, *IDN?) through the remote-control port against the same exchange with a
// minimal line server (one recv, one send per line, on the same kind of event loop), and a
// frequency change with *OPC? against the waits the change must make (the pattern reset's
// pulses), measured on the real clock. bench/round_trips.sh prints the ratios of one run.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bench_board.h"
#include "core/runtime.h"
#include "remote/server.h"

namespace {

// Answers every line with the same text, straight from the socket's readable notifier.
class MinimalLineServer : public QTcpServer {
 public:
  explicit MinimalLineServer(std::string answer) : answer_(std::move(answer)) {}
  ~MinimalLineServer() override {
    for (int fd : fds_) ::close(fd);
  }
  MinimalLineServer(const MinimalLineServer&) = delete;
  MinimalLineServer& operator=(const MinimalLineServer&) = delete;

 protected:
  void incomingConnection(qintptr socket) override {
    const int fd = static_cast<int>(socket);
    fds_.push_back(fd);
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd, notifier] {
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) notifier->setEnabled(false);
        return;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t nl = pending_.find('\n'); nl != std::string::npos;
           nl = pending_.find('\n')) {
        pending_.erase(0, nl + 1);
        send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      }
    });
  }

 private:
  std::string answer_;
  std::string pending_;
  std::vector<int> fds_;
};

// A listening object made and run in a thread of its own with its own event loop; the
// benchmark's thread is the client.
class ServerThread {
 public:
  // make() returns the listener (it must outlive the loop) and its port.
  using Make = std::function<std::pair<std::unique_ptr<QObject>, quint16>()>;
  explicit ServerThread(Make make) {
    thread_.reset(QThread::create([this, make] {
      auto [server, port] = make();
      QEventLoop loop;
      {
        std::lock_guard lock(mu_);
        port_ = port;
        loop_ = &loop;
      }
      ready_.notify_all();
      loop.exec();
      server.reset();
    }));
    thread_->start();
    std::unique_lock lock(mu_);
    ready_.wait(lock, [this] { return loop_ != nullptr; });
  }
  ~ServerThread() {
    QEventLoop* loop = nullptr;
    {
      std::lock_guard lock(mu_);
      loop = loop_;
    }
    QMetaObject::invokeMethod(
        loop, [loop] { loop->quit(); }, Qt::QueuedConnection);
    thread_->wait();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;
  quint16 port() const { return port_; }

 private:
  std::unique_ptr<QThread> thread_;  // a QThread: only those run an event loop
  std::mutex mu_;
  std::condition_variable ready_;
  QEventLoop* loop_ = nullptr;
  quint16 port_ = 0;
};

ServerThread::Make ScpiPort() {
  return [] {
    auto server = std::make_unique<scpi::Server>();
    QString error;
    if (!server->Listen(scpi::IpAddress(), 0, &error))
      return std::make_pair(std::unique_ptr<QObject>(), quint16{0});
    const quint16 port = server->Port();
    return std::make_pair(std::unique_ptr<QObject>(std::move(server)), port);
  };
}

ServerThread::Make MinimalPort(std::string answer) {
  return [answer] {
    auto server = std::make_unique<MinimalLineServer>(answer);
    if (!server->listen(QHostAddress::LocalHost, 0))
      return std::make_pair(std::unique_ptr<QObject>(), quint16{0});
    const quint16 port = server->serverPort();
    return std::make_pair(std::unique_ptr<QObject>(std::move(server)), port);
  };
}

// A blocking client: one line out, one answer line back. nagle: the socket keeps the system's
// default (Nagle's algorithm on), as VISA libraries and most scripts leave it.
class Client {
 public:
  explicit Client(quint16 port, bool nagle = false)
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    if (!nagle) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ok_ = port != 0 && connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }

  // Sends a line that asks nothing; false when the socket refused it.
  bool Tell(const std::string& line) {
    return send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool ok() const { return ok_; }

  // The answer to line (which ends in '\n'), without its terminator; empty when the server
  // closed.
  std::string Ask(const std::string& line) {
    if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      return {};
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      answer.append(buffer, static_cast<std::size_t>(n));
      if (answer.back() == '\n') {
        answer.pop_back();
        return answer;
      }
    }
  }

 private:
  int fd_;
  bool ok_ = false;
};

void RoundTrip(benchmark::State& state, const ServerThread::Make& make, const std::string& line) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("no simulated board");
  ServerThread server(make);
  Client client(server.port());
  if (!client.ok()) return state.SkipWithError("cannot connect");
  if (client.Ask(line).empty()) return state.SkipWithError("no answer");
  for (auto _ : state) benchmark::DoNotOptimize(client.Ask(line));
  state.SetItemsProcessed(state.iterations());
}

void BM_RoundTripMinimalLineServer(benchmark::State& state) {
  RoundTrip(state, MinimalPort("10000000000\n"), "FREQ?\n");
}
void BM_RoundTripFreqQuery(benchmark::State& state) {
  RoundTrip(state, ScpiPort(), "FREQ?\n");
}
void BM_RoundTripIdnQuery(benchmark::State& state) {
  RoundTrip(state, ScpiPort(), "*IDN?\n");
}
BENCHMARK(BM_RoundTripMinimalLineServer)->UseRealTime();
BENCHMARK(BM_RoundTripFreqQuery)->UseRealTime();
BENCHMARK(BM_RoundTripIdnQuery)->UseRealTime();

// A frequency change and *OPC? on the real clock: the round trip against the waits the change
// itself must make (mandated_wait_s), and what remains beyond them (beyond_waits_s).
void BM_RoundTripFrequencyChange(benchmark::State& state) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("no simulated board");
  UseVirtualClock(false);
  ServerThread server(ScpiPort());
  Client client(server.port());
  if (!client.ok()) return state.SkipWithError("cannot connect");
  int i = 0;
  ResetDelayedSeconds();
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        client.Ask((++i & 1) ? "FREQ 5.5 GHZ;*OPC?\n" : "FREQ 6.5 GHZ;*OPC?\n"));
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["mandated_wait_s"] = benchmark::Counter(DelayedSeconds() / n);
  state.counters["beyond_waits_s"] = benchmark::Counter((elapsed - DelayedSeconds()) / n);
}
BENCHMARK(BM_RoundTripFrequencyChange)->UseRealTime()->Iterations(20);

// A setting and its error check as a driver sends them (pymeasure's check_set_errors, a
// pyvisa write then query): two small writes from a client with Nagle's algorithm on, then the
// answer read. Its yardstick in the same run is the same two commands as one write.
void SetThenCheck(benchmark::State& state, bool twoWrites) {
  BenchBoard b;
  if (!b.ok()) return state.SkipWithError("no simulated board");
  ServerThread server(ScpiPort());
  Client client(server.port(), true);
  if (!client.ok()) return state.SkipWithError("cannot connect");
  int i = 0;
  for (auto _ : state) {
    const std::string setting = (++i & 1) ? "DATA:AMPL 2.6" : "DATA:AMPL 2.5";
    std::string answer;
    if (twoWrites) {
      if (!client.Tell(setting + "\n")) return state.SkipWithError("the setting was refused");
      answer = client.Ask("SYST:ERR?\n");
    } else {
      answer = client.Ask(setting + ";:SYST:ERR?\n");
    }
    if (answer.rfind("0,", 0) != 0) return state.SkipWithError("the setting failed");
    if ((i & 1023) == 0) b.ClearLogs();
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RoundTripSetThenCheckTwoWrites(benchmark::State& state) {
  SetThenCheck(state, true);
}
void BM_RoundTripSetThenCheckOneWrite(benchmark::State& state) {
  SetThenCheck(state, false);
}
BENCHMARK(BM_RoundTripSetThenCheckTwoWrites)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripSetThenCheckOneWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
