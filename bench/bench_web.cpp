// The web port's costs: the time from a SCPI change to its event on an open page's stream
// (goal: under 50 ms), a metrics scrape (goal: under 2 ms, and no bus traffic), and the memory
// of eight open pages over an hour on the virtual clock (bounded).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_board.h"
#include "history/recorder.h"
#include "remote/dispatcher.h"
#include "remote/web/http_server.h"

namespace {

// Counts its answers and drops their text, so a benchmark can submit a line and wait for the count
// to rise.
class Client : public scpi::Channel {
 public:
  Client() : scpi::Channel("socket") {}
  int answered = 0;

 protected:
  void Answered(const std::string&) override { ++answered; }
};

int Connect(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Reads whatever has arrived, without waiting. An empty result means no data yet, a closed
// connection or an error alike, so a caller that needs to know about the close must test for it
// separately.
std::string Take(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Turns the event loop until done() holds (bounded).
template <class F>
bool Pump(F done) {
  // The bound is a number of turns, not a time. AllEvents does not wait for events, so an idle
  // turn returns at once; the 1 ms only limits how long a busy one goes on.
  for (int i = 0; i < 200000; ++i) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  // Looks once more, since the last turn may have brought what was awaited.
  return done();
}

// The second field of statm is the resident set in pages: with 4096-byte pages, 5000 pages give
// 20000 KB. If the file cannot be read the result is 0.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The board is declared before the server, so it is built first and destroyed last, and the server
// never outlives it. The server listens only if the board is ready, on a port the system picks.
struct WebBench {
  BenchBoard board;
  web::HttpServer server;
  bool ok = false;
  WebBench() {
    std::string error;
    ok = board.ok() && server.Listen(scpi::IpAddress(), 0, {}, &error);
  }
  // Opens one event stream and reads past its first status event, gathering the text because an
  // event may be split over reads. The caller closes the descriptor.
  int OpenStream() {
    const int fd = Connect(server.Port());
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string seen;
    Pump([&] {
      seen += Take(fd);
      return seen.find("event: status") != std::string::npos;
    });
    return fd;
  }
};

// The time of an iteration runs from submitting the line, through the dispatcher and the event
// loop, to the new value's arrival at the stream's client end.
void BM_WebEventAfterScpiChange(benchmark::State& state) {
  WebBench b;
  if (!b.ok) {
    state.SkipWithError("no board or no web port");
    return;
  }
  const int stream = b.OpenStream();
  Client client;
  int n = 0;
  for (auto _ : state) {
    // Alternating amplitudes: each line changes the state the page shows.
    const std::string value = (++n % 2) ? "2.5" : "2.75";
    client.Submit("DATA1:AMPL " + value);
    scpi::RunDispatcher();
    std::string seen;
    // The bracket and the comma tie the match to the whole first value of the array: "[2.5,"
    // cannot match an event that carries 2.75. As the values alternate, the previous iteration's
    // event does not match either.
    const std::string wanted = "\"amplitude_v\":[" + value + ",";
    if (!Pump([&] {
          seen += Take(stream);
          return seen.find(wanted) != std::string::npos;
        })) {
      state.SkipWithError("the event never came");
      // SkipWithError does not leave the loop by itself, hence the break; the stream is still
      // closed below.
      break;
    }
  }
  close(stream);
}
BENCHMARK(BM_WebEventAfterScpiChange)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WebMetricsScrape(benchmark::State& state) {
  WebBench b;
  if (!b.ok) {
    state.SkipWithError("no board or no web port");
    return;
  }
  const int fd = Connect(b.server.Port());
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The log is not cleared during the run, so its growth from here counts the bus frames of all
  // the scrapes together.
  const std::size_t frames = b.board.board().SpiLog().size();
  std::size_t bytes = 0;
  for (auto _ : state) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string seen;
    // One connection serves every scrape, so its closing cannot mark the end of an answer. The
    // wait is for the named metric and a final newline, so that a value cut off between two reads
    // is not taken as complete.
    if (!Pump([&] {
          seen += Take(fd);
          return seen.find("prbsgen_remote_errors_total ") != std::string::npos &&
                 seen.back() == '\n';
        })) {
      state.SkipWithError("no answer");
      break;
    }
    bytes = seen.size();
  }
  close(fd);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bus_frames"] = static_cast<double>(b.board.board().SpiLog().size() - frames);
  if (b.board.board().SpiLog().size() != frames) state.SkipWithError("a scrape went to the bus");
}
BENCHMARK(BM_WebMetricsScrape)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Eight pages follow the instrument for an hour of virtual time: the supervisor ticks every
// half second, a setting changes every ten seconds (each an event on every stream), and each
// page fetches the new history every ten seconds as the page does.
void BM_WebEightPagesForAnHour(benchmark::State& state) {
  WebBench b;
  if (!b.ok) {
    state.SkipWithError("no board or no web port");
    return;
  }
  constexpr int kPages = 8;
  long before = 0, middle = 0, after = 0;
  std::size_t eventsSeen = 0;
  for (auto _ : state) {
    std::vector<int> streams;
    for (int i = 0; i < kPages; ++i) streams.push_back(b.OpenStream());
    std::vector<unsigned long long> seq(kPages, 0);
    Client client;
    // Taken after the streams are open, so the growth leaves out the cost of opening them.
    before = ResidentKb();
    // 7200 steps of 0.5 s make 3600 s. The clock moves before the timer fires, so each tick sees
    // the new time.
    for (int halfSecond = 0; halfSecond < 7200; ++halfSecond) {
      AdvanceVirtualClock(0.5);
      FireTimer(panelMain, PANELMAIN_TIMER);
      if (halfSecond % 20 == 0) {
        client.Submit(std::string("DATA1:AMPL ") + ((halfSecond / 20) % 2 ? "2.5" : "2.75"));
        scpi::RunDispatcher();
        // Round k is halfSecond / 20 and has submitted k + 1 lines: at halfSecond 40, k is 2 and
        // the wait is for the third answer.
        Pump([&] { return client.answered > halfSecond / 20; });
        // Counts the streams that had data, not the events: at most 8 a round. Reading them also
        // keeps unread events from piling up in the sockets.
        for (int fd : streams) eventsSeen += Take(fd).size() > 0 ? 1 : 0;
        for (int p = 0; p < kPages; ++p) {
          const int fd = Connect(b.server.Port());
          const std::string request = "GET /api/history?since=" + std::to_string(seq[p]) +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
          send(fd, request.data(), request.size(), MSG_NOSIGNAL);
          std::string seen;
          Pump([&] {
            const std::string more = Take(fd);
            seen += more;
            char probe = 0;
            // The request asks for the connection to be closed, so the close marks the end of the
            // answer. Peeking gives 0 only once everything is read and the server has closed; a
            // byte still waiting stays there for the next Take.
            return recv(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
          });
          const auto at = seen.find("{\"seq\":");
          // The key is 7 characters long, so the number starts at at + 7, and stoull stops at the
          // first character that is not a digit. Without a match the page asks from its old number
          // again.
          if (at != std::string::npos) seq[p] = std::stoull(seen.substr(at + 7));
          close(fd);
        }
        // Otherwise the simulated board's logs would grow for the whole hour and be counted as
        // memory growth.
        b.board.ClearLogs();
      }
      QCoreApplication::processEvents();
      if (halfSecond == 3600) middle = ResidentKb();
    }
    after = ResidentKb();
    for (int fd : streams) close(fd);
    // The server notices the closed streams only while the loop turns, so it is given turns until
    // it has dropped them all.
    Pump([&] { return b.server.StreamCount() == 0; });
  }
  state.counters["rss_before_kb"] = static_cast<double>(before);
  state.counters["rss_after_kb"] = static_cast<double>(after);
  state.counters["rss_growth_kb"] = static_cast<double>(after - before);
  // Bounded: the second half hour adds next to nothing to the first's.
  state.counters["rss_growth_second_half_kb"] = static_cast<double>(after - middle);
  state.counters["history_samples"] = static_cast<double>(history::Recorder().Count());
  state.counters["stream_reads"] = static_cast<double>(eventsSeen);
}
BENCHMARK(BM_WebEightPagesForAnHour)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
