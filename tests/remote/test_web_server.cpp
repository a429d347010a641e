// The web port over real sockets on the loopback interface, in this process on the virtual
// clock: the status and the page's state come from what the program holds, commands take the
// SCPI path (and reach the board) with their errors answered, the rules on changes hold end to
// end (nothing changes when refused), an open event stream follows a change made over another
// interface, the limits answer as they should, and a metrics scrape puts nothing on the bus.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "remote/commands.h"
#include "remote/counters.h"
#include "remote/dispatcher.h"
#include "remote/interfaces.h"
#include "remote/web/http_server.h"
#include "support/board_fixture.h"
#include "support/loopback.h"

namespace {

// The authorization cases build their Basic credentials with this. "any:rack-pw" is 11 bytes, 88
// bits: 14 whole digits, a 15th from the 4 bits left over, then one "=" to reach 16.
std::string Base64(const std::string& s) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : s) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      // Bits already written stay in the upper part of the word, so the mask is what picks out the
      // newest six; whatever is shifted out at the top of the unsigned word has long been written.
      out += digits[(bits >> count) & 63];
    }
  }
  // Two or four bits can be left over; they become the high bits of the last digit, with zeros
  // below.
  if (count > 0) out += digits[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// A status of 0 means that no complete response head arrived before the connection closed.
struct Response {
  int status = 0;
  std::string head;
  std::string body;
  // A plain, case-sensitive search in the status line and headers. The text may stop in the middle
  // of a value, so "WWW-Authenticate: Basic" matches whatever follows it.
  bool Has(const std::string& header) const { return head.find(header) != std::string::npos; }
};

// A line-channel of another interface, as a SCPI client would be.
class OtherClient : public scpi::Channel {
 public:
  OtherClient() : scpi::Channel("socket") {}
  std::vector<std::string> answers;

 protected:
  void Answered(const std::string& response) override { answers.push_back(response); }
};

// Server and client share one thread, so the client must not block waiting for an answer: it
// sends, then turns the event loop through Pump and reads only what has already come.
class WebServerTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // Counters and the interface list outlive a single test. They are cleared before the timer
    // fires, so that this bring-up is the one the metrics tests expect as a total of exactly 1.
    counters::ResetCounters();
    scpi::ClearInterfaces();
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
  }

  void TearDown() override {
    // Client sockets stay here until the end even if the server has closed its side. A test that
    // closes one itself must take it out of fds_, or the same number would be closed twice,
    // possibly after being reused.
    for (int fd : fds_) close(fd);
    // The server goes before the board fixture is taken down, so no request or timer of its own
    // can run against a board that is gone.
    server_.reset();
    BoardTest::TearDown();
  }

  void Start(const char* address = "127.0.0.1", std::optional<std::string> password = {}) {
    server_ = std::make_unique<web::HttpServer>();
    scpi::IpAddress where;
    ASSERT_TRUE(where.Set(address));
    web::Policy policy;
    policy.loopback = std::string(address).starts_with("127.");
    policy.password = std::move(password);
    std::string error;
    // Port 0 lets the system pick a free port, so runs side by side do not collide; everything
    // after this must ask Port() for the number.
    ASSERT_TRUE(server_->Listen(where, 0, policy, &error)) << error;
    ASSERT_NE(server_->Port(), 0);
  }

  std::string HostHeader() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

  int Connect() {
    const int fd = ConnectLoopback(server_->Port());
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }

  // The server cannot read while this runs, since it needs the same thread, so the whole text has
  // to fit in the socket buffers in one send. MSG_NOSIGNAL turns a connection closed by the server
  // into a failed check instead of a signal that ends the process.
  static void SendAll(int fd, const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }

  // Drains what is there without waiting. *closed is only ever set to true, so the caller starts
  // it at false, and the last text can come together with the close: append the text before
  // looking at the flag.
  static std::string Take(int fd, bool* closed) {
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // EAGAIN means nothing more for now and EINTR is left to the next call; any other error, a
      // reset for example, counts as closed.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) *closed = true;
      return text;
    }
  }

  // Turns the event loop until done() holds; false when it never does within the bound.
  static bool Pump(const std::function<bool()>& done) {
    // The bound is a number of turns, not a time: processEvents returns early when nothing is
    // pending, and 5 ms a turn makes about 100 s at the longest.
    for (int i = 0; i < 20000; ++i) {
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The last turn may be the one that made it true, so the condition is looked at once more.
    return done();
  }

  // Each chunk is a hexadecimal size, CRLF, the data and CRLF; size 0 ends the body. For
  // "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3 and the next
  // size is read at 1 + 2 + 5 + 2 = 10. Text that breaks off before a size line ends gives what
  // was collected so far.
  static std::string Dechunk(const std::string& chunked) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
      const auto eol = chunked.find("\r\n", at);
      if (eol == std::string::npos) return out;
      const std::size_t size = std::stoul(chunked.substr(at, eol - at), nullptr, 16);
      if (size == 0) return out;
      out += chunked.substr(eol + 2, size);
      at = eol + 2 + size + 2;
    }
  }

  // One request on its own connection, answered and closed.
  Response Request(const std::string& method, const std::string& path,
                   const std::vector<std::string>& headers = {}, const std::string& body = "") {
    const int fd = Connect();
    // "Connection: close" makes the end of the connection the end of the answer, which is what the
    // wait below looks for; without it the wait would run to its bound.
    std::string text = method + " " + path + " HTTP/1.1\r\nConnection: close\r\n";
    bool hostGiven = false;
    for (const std::string& h : headers) {
      text += h + "\r\n";
      // A Host header given by the caller replaces the usual one, so a test can send a foreign
      // name without sending two.
      hostGiven = hostGiven || h.starts_with("Host:");
    }
    if (!hostGiven) text += "Host: " + HostHeader() + "\r\n";
    // A POST states its length even when the body is empty.
    if (!body.empty() || method == "POST") {
      text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n" + body;
    SendAll(fd, text);
    std::string all;
    bool closed = false;
    EXPECT_TRUE(Pump([&] {
      all += Take(fd, &closed);
      return closed;
    })) << path;
    Response r;
    const auto end = all.find("\r\n\r\n");
    // Twelve characters are the least that hold "HTTP/1.1 200"; anything shorter, or without the
    // blank line after the headers, is returned with status 0.
    if (all.size() < 12 || end == std::string::npos) return r;
    // The code follows the nine characters of "HTTP/1.1 ".
    r.status = std::stoi(all.substr(9, 3));
    r.head = all.substr(0, end);
    r.body = all.substr(end + 4);
    if (r.Has("Transfer-Encoding: chunked")) r.body = Dechunk(r.body);
    return r;
  }

  // The commands go into the JSON string unescaped, so the caller escapes them: "\\n" in a test's
  // source is the JSON escape \n, which separates command lines.
  Response Post(const std::string& commands, std::vector<std::string> headers = {}) {
    headers.emplace_back("Content-Type: application/json");
    return Request("POST", "/api/scpi", headers, "{\"commands\": \"" + commands + "\"}");
  }

  std::unique_ptr<web::HttpServer> server_;
  std::vector<int> fds_;
};

TEST_F(WebServerTest, StatusShowsWhatTheProgramHoldsWithTheStandardHeaders) {
  Start();
  OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 7.5);
  OperatorSetValue(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.5);
  scpi::Session session;
  const std::string idn = scpi::ExecuteLine(session, "*IDN?");  // ZORV,ZORV20-C,SN...,version
  const Response r = Request("GET", "/api/status");
  ASSERT_EQ(r.status, 200) << r.head;
  EXPECT_TRUE(r.Has("Content-Type: application/json"));
  EXPECT_TRUE(r.Has("X-Content-Type-Options: nosniff"));
  EXPECT_TRUE(r.Has("Content-Security-Policy: default-src 'none'; script-src 'self'"));
  const auto field = [&](const std::string& text) {
    EXPECT_NE(r.body.find(text), std::string::npos) << text << " in " << r.body;
  };
  // The expected values are cut from the *IDN? answer: position 5 is just past "ZORV,". With
  // "ZORV,ZORV20-C,SN..." the next comma is at 13, so the model is the 8 characters between, and
  // the serial starts at 14.
  const std::string model = idn.substr(5, idn.find(',', 5) - 5);
  const auto serialStart = idn.find(',', 5) + 1;
  field("\"model\":\"" + model + "\"");
  field("\"serial\":\"" + idn.substr(serialStart, idn.find(',', serialStart) - serialStart) + "\"");
  field("\"connected\":true");
  field("\"locked\":true");
  // The panel field is in GHz and the status in Hz, hence 7.5 against 7500000000.
  field("\"frequency_hz\":7500000000");
  field("\"amplitude_v\":[2.5,");
  field("\"outputs_on\":true");
  // The page itself, its script and Debian's plotting library come from the instrument.
  for (const char* path : {"/", "/app.js", "/style.css", "/chart.js", "/favicon.svg"}) {
    const Response page = Request("GET", path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_TRUE(page.Has("X-Content-Type-Options: nosniff")) << path;
    EXPECT_FALSE(page.body.empty()) << path;
  }
  // An unknown path gives 404, a known path with a method it does not take 405.
  EXPECT_EQ(Request("GET", "/nothing-here").status, 404);
  EXPECT_EQ(Request("DELETE", "/api/status").status, 405);
  EXPECT_EQ(Request("GET", "/api/scpi").status, 405);
}

TEST_F(WebServerTest, CommandsRunOnTheScpiPathAndReachTheBoard) {
  Start();
  const std::size_t framesBefore = board().SpiLog(LINE_CS_2820).size();
  // Four lines: the first answers only through its *OPC?, the second is a query, the third is out
  // of range (-222) and the fourth is an unknown header (-113). A failing line does not stop those
  // after it.
  const Response r = Post("FREQ 2.5 GHZ;*OPC?\\nFREQ?\\nDATA1:AMPL 99\\nBOGUS");
  ASSERT_EQ(r.status, 200) << r.body;
  // The answers a SCPI client gets for the same lines.
  scpi::Session session;
  const std::string frequency = scpi::ExecuteLine(session, "FREQ?");
  // There is one entry for each line, empty where a line has no answer, so an answer keeps the
  // position of its command. The comparison stops before the closing bracket.
  EXPECT_EQ(r.body.substr(0, r.body.find("],")),
            "{\"answers\":[\"1\",\"" + frequency + "\",\"\",\"\"");
  EXPECT_NE(r.body.find("\"errors\":[\"-222,"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"-113,"), std::string::npos) << r.body;
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 2.5);
  EXPECT_GT(board().SpiLog(LINE_CS_2820).size(), framesBefore) << "the synthesizer was written";
  // The remote-change marker, and the error of the last web command on the status.
  AdvanceVirtualClock(1.0);
  history::Poll();
  EXPECT_EQ(history::Recorder().CopyLast(1).at(0).markers & history::kRemoteChange,
            history::kRemoteChange);
  EXPECT_EQ(server_->LastError().substr(0, 5), "-113,");
  EXPECT_NE(Request("GET", "/api/status").body.find("\"last_error\":\"-113,"), std::string::npos);
  // Each request is its own session: the errors are answered once, not queued for the next.
  const Response again = Post("SYST:ERR?");
  EXPECT_NE(again.body.find("\"answers\":[\"0,"), std::string::npos) << again.body;
  EXPECT_EQ(counters::RemoteLines().at(0).first, "http");
  // Four lines from the first post and one from the second. The FREQ? run directly in a session
  // above does not count for this interface, nor does reading the status.
  EXPECT_EQ(counters::RemoteLines().at(0).second, 5u);
}

struct AuthCase {
  const char* name;
  bool beyondLoopback;
  bool passwordFile;
  std::vector<std::string> headers;  // besides Host (127.0.0.1:port unless given)
  int status;
};

class WebAuthTest : public WebServerTest, public testing::WithParamInterface<AuthCase> {};

TEST_P(WebAuthTest, RefusedChangesChangeNothing) {
  const AuthCase& c = GetParam();
  // The case's flags become the server's policy: the address decides whether it is beyond
  // loopback, and a missing password file is a policy without a password.
  Start(c.beyondLoopback ? "0.0.0.0" : "127.0.0.1",
        c.passwordFile ? std::optional<std::string>("rack-pw") : std::nullopt);
  const double before = MainD(PANELMAIN_FREQUENCY);
  std::vector<std::string> headers;
  // The table is written before any server has a port, so "PORT" stands in for it; each header is
  // copied because the table's own text must stay as it is.
  for (std::string h : c.headers) {
    const auto at = h.find("PORT");
    if (at != std::string::npos) h.replace(at, 4, std::to_string(server_->Port()));
    headers.push_back(h);
  }
  // The usual content type is added only when the case brings none, so the form case sends its own
  // type alone.
  const bool json = std::none_of(headers.begin(), headers.end(), [](const std::string& h) {
    return h.starts_with("Content-Type");
  });
  if (json) headers.emplace_back("Content-Type: application/json");
  const Response r = Request("POST", "/api/scpi", headers, R"({"commands": "FREQ 3.25 GHZ"})");
  EXPECT_EQ(r.status, c.status) << r.body;
  if (c.status == 200) {
    EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 3.25);
  } else {
    // Compared with the value read before the request, so the check does not depend on which
    // frequency the bring-up leaves.
    EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), before) << "a refused change changed the board";
    EXPECT_NE(r.body.find("\"error\""), std::string::npos);
  }
  if (c.status == 401) {
    EXPECT_TRUE(r.Has("WWW-Authenticate: Basic"));
  }
  // Reading stays open whatever the rules on changes.
  EXPECT_EQ(Request("GET", "/api/status").status, 200);
}

// Start sets a password but no user name, so the name here is arbitrary. The wrong credentials
// differ from these only in the password's last character.
const std::string kRight = "Authorization: Basic " + Base64("any:rack-pw");
const std::string kWrong = "Authorization: Basic " + Base64("any:rack-pX");

// The cases differ in as little as possible. Without a password set, a change from beyond loopback
// gets 403 and not 401, as no password could open it. The right password does not make up for a
// foreign Origin, while a request with no Origin at all, as a script sends, is accepted on
// loopback. The names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Web, WebAuthTest,
    testing::Values(
        AuthCase{"LoopbackPage", false, false, {"Origin: http://127.0.0.1:PORT"}, 200},
        AuthCase{"LoopbackScript", false, false, {}, 200},
        AuthCase{"LoopbackOtherOrigin", false, false, {"Origin: http://evil.example"}, 403},
        AuthCase{"LoopbackCrossSite", false, false, {"Sec-Fetch-Site: cross-site"}, 403},
        AuthCase{"LoopbackReboundName", false, false, {"Host: evil.example:PORT"}, 403},
        AuthCase{"LoopbackFormType",
                 false,
                 false,
                 {"Content-Type: application/x-www-form-urlencoded"},
                 415},
        AuthCase{"BeyondWithoutPasswordFile", true, false, {kRight}, 403},
        AuthCase{"BeyondNoPassword", true, true, {}, 401},
        AuthCase{"BeyondWrongPassword", true, true, {kWrong}, 401},
        AuthCase{"BeyondRightPassword", true, true, {kRight}, 200},
        AuthCase{"BeyondRightPasswordOtherOrigin",
                 true,
                 true,
                 {kRight, "Origin: http://10.1.1.1:PORT"},
                 403}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebServerTest, RepeatedWrongPasswordsAreRefusedUncheckedUntilTheBackoffEnds) {
  Start("0.0.0.0", std::string("rack-pw"));
  const std::vector<std::string> wrong{kWrong};
  // Each of the free failures is still checked and answered 401; only the request after them meets
  // the wait.
  for (int i = 0; i < web::FailureBackoff::kFreeFailures; ++i) {
    EXPECT_EQ(Post("FREQ 3 GHZ", wrong).status, 401) << i;
  }
  // Held back: even the right password is not looked at now, and nothing changes.
  const Response held = Post("FREQ 4 GHZ", {kRight});
  EXPECT_EQ(held.status, 429) << held.body;
  EXPECT_NE(MainD(PANELMAIN_FREQUENCY), 4);
  // The wait passes on the virtual clock, so nothing sleeps here, and the same credentials that
  // got 429 are then accepted.
  AdvanceVirtualClock(web::FailureBackoff::kFirstWait);
  EXPECT_EQ(Post("FREQ 4 GHZ", {kRight}).status, 200);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), 4);
}

TEST_F(WebServerTest, AnOpenStreamFollowsAChangeMadeOverAnotherInterface) {
  Start();
  const int fd = Connect();
  SendAll(fd, "GET /api/events HTTP/1.1\r\nHost: " + HostHeader() + "\r\n\r\n");
  std::string stream;
  bool closed = false;
  // The first event carries the state held at connection, 10 GHz here. Waiting for it ensures that
  // the stream is open before the change is made. A closed connection ends the wait too, rather
  // than using up the bound.
  ASSERT_TRUE(Pump([&] {
    stream += Take(fd, &closed);
    return closed || stream.find("\"frequency_hz\":10000000000") != std::string::npos;
  })) << stream;
  EXPECT_NE(stream.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_EQ(server_->StreamCount(), 1u);
  OtherClient other;
  other.Submit("FREQ 6 GHZ");
  scpi::RunDispatcher();
  // The text is kept from the start of the stream, so a wait proves something only for a value
  // that has not appeared yet; 6 GHz is new here.
  ASSERT_TRUE(Pump([&] {
    stream += Take(fd, &closed);
    return closed || stream.find("\"frequency_hz\":6000000000") != std::string::npos;
  })) << stream;
  // The waits above also succeed on a closed connection, so this check is what shows that the
  // stream stayed open.
  EXPECT_FALSE(closed);
  // An operator's change on the panel is seen too, at the next look (the server's timer makes
  // one every 100 ms; here it is made at once).
  OperatorClick(panelMain, PANELMAIN_ALL_ENABLE);
  server_->Publish();
  ASSERT_TRUE(Pump([&] {
    stream += Take(fd, &closed);
    return closed || stream.find("\"outputs_on\":false") != std::string::npos;
  })) << stream;
  close(fd);
  fds_.clear();
}

TEST_F(WebServerTest, LimitsOnStreamsBodiesAndHeaders) {
  Start();
  std::vector<int> streams;
  for (std::size_t i = 0; i < web::HttpServer::kMaxStreams; ++i) {
    const int fd = Connect();
    SendAll(fd, "GET /api/events HTTP/1.1\r\nHost: " + HostHeader() + "\r\n\r\n");
    streams.push_back(fd);
  }
  // Connecting and sending do not make a stream yet: the server takes the requests only while the
  // loop turns. The next request must wait until all are counted, or it could get a free place.
  ASSERT_TRUE(Pump([&] { return server_->StreamCount() == web::HttpServer::kMaxStreams; }));
  EXPECT_EQ(Request("GET", "/api/events").status, 503);
  EXPECT_EQ(Request("GET", "/api/status").status, 200) << "reading goes on beside the streams";
  for (int fd : streams) {
    close(fd);
    // Already closed here, so TearDown must not close it again.
    fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
  }
  const double before = MainD(PANELMAIN_FREQUENCY);
  // Spaces before the closing brace leave the JSON valid, so size is the only reason to refuse it:
  // the padding alone equals the limit and the text around it goes beyond.
  const std::string big(web::HttpServer::kMaxBody, ' ');
  const Response tooLarge = Request("POST", "/api/scpi", {"Content-Type: application/json"},
                                    "{\"commands\": \"FREQ 5 GHZ\"" + big + "}");
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_DOUBLE_EQ(MainD(PANELMAIN_FREQUENCY), before);
  const Response hugeHeader =
      Request("GET", "/api/status", {"X-Filler: " + std::string(64 * 1024, 'x')});
  // The header may be refused with either code, or the connection closed without an answer, which
  // Request reports as 0.
  EXPECT_TRUE(hugeHeader.status == 431 || hugeHeader.status == 413 || hugeHeader.status == 0)
      << hugeHeader.status;
  // Both bodies are valid JSON, but one is not an object and the other has no commands.
  EXPECT_EQ(Request("POST", "/api/scpi", {"Content-Type: application/json"}, "[1,2]").status, 400);
  EXPECT_EQ(Request("POST", "/api/scpi", {"Content-Type: application/json"}, "{}").status, 400);
}

TEST_F(WebServerTest, AMetricsScrapeReadsWhatIsHeldWithoutBusTraffic) {
  Start();
  scpi::RegisterInterface({"socket", "127.0.0.1", 5025, scpi::SocketVisa("127.0.0.1", 5025)});
  scpi::Session session;
  // One line with three commands and a query; the count of 1 shows that only BOGUS failed.
  EXPECT_EQ(scpi::ExecuteLine(session, "FREQ 8 GHZ;DATA2:AMPL 2.5;BOGUS;SYST:ERR:COUN?"), "1");
  AdvanceVirtualClock(1.0);
  history::Poll();
  // Taken after the commands and the poll, so any later transfer would be the scrape's own.
  const std::size_t frames = board().SpiLog().size();
  const Response r = Request("GET", "/metrics");
  EXPECT_EQ(board().SpiLog().size(), frames) << "the scrape went to the board";
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.Has("Content-Type: text/plain; version=0.0.4"));
  // The leading newline ties a name to the start of its line and the trailing one makes the value
  // exact. The amplitude is matched only as far as 2.4, since the value reported for a setting of
  // 2.5 is slightly below it. The socket's command count is 0 because the line above ran directly
  // in a session, yet its error is counted.
  for (const char* line :
       {"\nprbsgen_board_connected 1\n", "\nprbsgen_synthesizer_locked 1\n",
        "\nprbsgen_frequency_hertz 8000000000\n", "\nprbsgen_outputs_on 1\n",
        "\nprbsgen_dac_volts{channel=\"amplitude_delayed\"} 2.4", "\nprbsgen_drift_running 0\n",
        "\nprbsgen_sweep_running 0\n", "\nprbsgen_bringups_total 1\n",
        "\nprbsgen_disconnects_total 0\n", "\nprbsgen_unlock_events_total 0\n",
        "\nprbsgen_remote_errors_total 1\n", "# TYPE prbsgen_bringups_total counter\n",
        "\nprbsgen_synthesizer_temperature_celsius NaN\n",
        "\nprbsgen_remote_commands_total{interface=\"socket\"} 0\n"}) {
    EXPECT_NE(r.body.find(line), std::string::npos) << line << "\n" << r.body;
  }
  EXPECT_NE(r.body.find("prbsgen_info{serial=\""), std::string::npos);
  // The identification document, likewise from what is held.
  const Response lxi = Request("GET", "/lxi/identification");
  EXPECT_EQ(board().SpiLog().size(), frames);
  EXPECT_NE(lxi.body.find("<Model>ZORV20-C</Model>"), std::string::npos) << lxi.body;
  EXPECT_NE(lxi.body.find("<InstrumentAddressString>TCPIP0::127.0.0.1::5025::SOCKET<"),
            std::string::npos);
}

TEST_F(WebServerTest, TheRunningTotalsCountUnlocksBringUpsAndDisconnections) {
  Start();
  // Each call scrapes afresh. The newline before the name and the space after it keep longer names
  // and the "# TYPE" lines from matching, and the two account for the 2 added to the name's
  // length. A missing metric gives -1, which equals no expected value.
  const auto metric = [&](const std::string& name) {
    const std::string body = Request("GET", "/metrics").body;
    const auto at = body.find("\n" + name + " ");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? -1.0 : std::stod(body.substr(at + name.size() + 2));
  };
  EXPECT_EQ(metric("prbsgen_bringups_total"), 1);
  // An unlock read twice in a row is one unlock event; locked again and lost again, two.
  board().Lmx().SetReg(74, 0x4000);
  SupervisorTick();
  // Set again so that the second tick reads an unlock as well, whatever the first one did about
  // it.
  board().Lmx().SetReg(74, 0x4000);
  SupervisorTick();
  EXPECT_EQ(metric("prbsgen_synthesizer_locked"), 0);
  EXPECT_EQ(metric("prbsgen_unlock_events_total"), 1);
  // (The relock resets the synthesizer, and the supervisor then brings the board up again.)
  for (int i = 0; i < 3 && metric("prbsgen_synthesizer_locked") != 1; ++i) SupervisorTick();
  ASSERT_EQ(metric("prbsgen_synthesizer_locked"), 1) << "the supervisor relocks it";
  board().Lmx().SetReg(74, 0x4000);
  SupervisorTick();
  EXPECT_EQ(metric("prbsgen_unlock_events_total"), 2);
  // Unplugged: one disconnection however long it lasts; plugged in again: one more bring-up.
  board().Unplug();
  // The relocking above may have added bring-ups, so the total is compared with this starting
  // value, not with a fixed number.
  const double bringUps = metric("prbsgen_bringups_total");
  for (int i = 0; i < 4; ++i) SupervisorTick();
  EXPECT_EQ(metric("prbsgen_board_connected"), 0);
  EXPECT_EQ(metric("prbsgen_disconnects_total"), 1);
  board().Plug();
  for (int i = 0; i < 4 && metric("prbsgen_board_connected") != 1; ++i) SupervisorTick();
  EXPECT_EQ(metric("prbsgen_board_connected"), 1);
  EXPECT_EQ(metric("prbsgen_bringups_total"), bringUps + 1);
  EXPECT_EQ(metric("prbsgen_disconnects_total"), 1);
}

TEST_F(WebServerTest, HistoryComesInBatchesFromASequenceNumberAndAsCsv) {
  Start();
  for (int i = 0; i < 5; ++i) {
    OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 2.0 + i);
    AdvanceVirtualClock(1.5);
    history::Poll();
  }
  const Response all = Request("GET", "/api/history?since=0");
  ASSERT_EQ(all.status, 200);
  const auto seqEnd = all.body.find(',');
  // The body starts with {"seq": which is 7 characters, so the number runs from there to the first
  // comma.
  const int seq = std::stoi(all.body.substr(7, seqEnd - 7));
  EXPECT_GE(seq, 5);
  const Response newer = Request("GET", "/api/history?since=" + std::to_string(seq - 2));
  // Asking from seq - 2 gives the samples seq - 1 and seq. Each is an array inside one outer
  // array, so three opening brackets make two samples.
  EXPECT_EQ(std::count(newer.body.begin(), newer.body.end(), '[') - 1, 2) << newer.body;
  EXPECT_NE(all.body.find("\"more\":false"), std::string::npos);
  // More than one answer holds: the rest follows from the sequence number given.
  for (std::size_t i = 0; i <= web::HttpServer::kMaxHistoryBatch; ++i) {
    history::NoteFrequency(2.0 + static_cast<double>(i % 2));
    AdvanceVirtualClock(1.5);
    history::Poll();
  }
  // The loop added one sample more than a batch holds, so this answer is full and its number is
  // that of its last sample; asking again from that number gives the one left.
  const Response first = Request("GET", "/api/history?since=" + std::to_string(seq));
  EXPECT_NE(first.body.find("\"more\":true"), std::string::npos);
  EXPECT_EQ(first.body.substr(0, first.body.find(',')),
            "{\"seq\":" + std::to_string(seq + web::HttpServer::kMaxHistoryBatch));
  const Response rest = Request(
      "GET", "/api/history?since=" + std::to_string(seq + web::HttpServer::kMaxHistoryBatch));
  EXPECT_NE(rest.body.find("\"more\":false"), std::string::npos);
  EXPECT_EQ(rest.body.substr(0, rest.body.find(',')),
            "{\"seq\":" + std::to_string(seq + web::HttpServer::kMaxHistoryBatch + 1));
  const Response csv = Request("GET", "/history.csv");
  EXPECT_TRUE(csv.Has("Content-Disposition: attachment"));
  EXPECT_EQ(csv.body.substr(0, 7), "time_s,");
  // One header line and seq + kMaxHistoryBatch + 1 samples, each ending in a newline.
  EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'),
            seq + web::HttpServer::kMaxHistoryBatch + 2);
}

}  // namespace
