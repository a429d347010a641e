/*
 * Serves the web page, its JSON interface and the history download by stepping the HTTP daemon
 * from Qt's event loop. Run gives the daemon a turn; the daemon calls back through Dispatch into
 * Handle, which answers at once, opens an event stream or submits command lines to a channel. A
 * connection with nothing to send yet is suspended; a state change, a keep-alive or the last
 * command answer resumes it and schedules another Run. Requests and streams are freed from the
 * daemon's callbacks, which also take them out of the sets of plain pointers kept here.
 */
#include "remote/web/http_server.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/runtime.h"
#include "history/recorder.h"
#include "remote/counters.h"
#include "remote/dispatcher.h"
#include "remote/web/assets.h"
#include "remote/web/json.h"
#include "remote/web/snapshot.h"

namespace web {
namespace {

constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr int kBacklog = 32;

std::string Header(MHD_Connection* c, const char* name) {
  const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
  return v ? v : "";
}

std::string Argument(MHD_Connection* c, const char* name) {
  const char* v = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, name);
  return v ? v : "";
}

// Wrong passwords are counted under this text, so clients whose address cannot be read share the
// one entry "?".
std::string PeerAddress(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  scpi::IpAddress address;
  if (info == nullptr || !address.Set(info->client_addr)) return "?";
  return address.Text();
}

// Put on pages, errors, event streams and the CSV download alike. A new way of answering must call
// it too, or the browser applies none of these limits there.
void Secure(MHD_Response* r) {
  MHD_add_response_header(r, "Content-Security-Policy", kContentSecurityPolicy);
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(r, "X-Frame-Options", "DENY");
  MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
}

// The body is copied, so it may be a temporary. Queueing takes a reference of its own, which is
// why the response is destroyed here whether or not queueing worked.
MHD_Result Send(MHD_Connection* c, unsigned status, const std::string& type,
                const std::string& body, bool noStore = true) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (r == nullptr) return MHD_NO;
  MHD_add_response_header(r, "Content-Type", type.c_str());
  if (noStore) MHD_add_response_header(r, "Cache-Control", "no-store");
  Secure(r);
  const MHD_Result result = MHD_queue_response(c, status, r);
  MHD_destroy_response(r);
  return result;
}

// The body is not copied: it must stay valid and unchanged until the daemon has sent it, which can
// be after this returns. The embedded files and the static Chart.js text meet that; a local string
// would not.
MHD_Result SendStatic(MHD_Connection* c, const char* type, std::string_view body) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_PERSISTENT);
  if (r == nullptr) return MHD_NO;
  MHD_add_response_header(r, "Content-Type", type);
  MHD_add_response_header(r, "Cache-Control", "no-cache");
  Secure(r);
  const MHD_Result result = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return result;
}

// The message goes through JsonString because it may quote the request, such as an unknown path.
// askPassword adds the challenge that lets a browser ask for a password.
MHD_Result SendError(MHD_Connection* c, unsigned status, const std::string& message,
                     bool askPassword = false) {
  const std::string body = "{\"error\":" + JsonString(message) + "}";
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (r == nullptr) return MHD_NO;
  MHD_add_response_header(r, "Content-Type", "application/json");
  MHD_add_response_header(r, "Cache-Control", "no-store");
  if (askPassword) MHD_add_response_header(r, "WWW-Authenticate", "Basic realm=\"prbsgen\"");
  Secure(r);
  const MHD_Result result = MHD_queue_response(c, status, r);
  MHD_destroy_response(r);
  return result;
}

void LogFromDaemon(void*, const char* format, va_list args) {
  char text[512];
  // A message longer than 511 characters is cut.
  std::vsnprintf(text, sizeof text, format, args);
  // A page closed while its stream was being written is how a stream ends, not a fault.
  if (std::strstr(text, "closed by remote peer") != nullptr) return;
  DbugPrintf("Web: %s", text);
}

// The lines a command request holds: one per line of its text, each as a SCPI client sends it.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The last line needs no line end: end is then the text's size and start goes one past it, which
  // stops the loop. "A\r\n\nB" gives "A" and "B"; the blank line between them is dropped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// A request while the daemon handles it. A command request's lines run as a channel of the
// "http" interface with its own session (error queue), in turn with every other interface's.
struct HttpServer::Request {
  // Passes each answer on to the request. The request owns this channel, so the pointer back to it
  // holds for as long as the channel exists.
  class Lines : public scpi::Channel {
   public:
    explicit Lines(Request* r) : scpi::Channel("http"), request_(r) {}

   protected:
    void Answered(const std::string& response) override { request_->Answered(response); }

   private:
    Request* request_;
  };

  explicit Request(HttpServer* s) : server(s) {}
  HttpServer* server;
  MHD_Connection* connection = nullptr;
  bool command = false;  // a POST to /api/scpi, judged and accepted
  bool tooLarge = false;
  // Set while the connection is out of the daemon's loop. A resume is made only when this is set,
  // and clears it first.
  bool suspended = false;
  bool done = false;
  std::string body;
  std::unique_ptr<Lines> lines;
  std::size_t expected = 0;  // lines submitted
  std::vector<std::string> answers;
  std::string result;  // the JSON answer once done

  // Collects answers until there are as many as lines submitted, then builds the whole reply at
  // once. Two lines answered with A and with nothing give {"answers":["A",""],"errors":[]}.
  void Answered(const std::string& response) {
    answers.push_back(response);
    if (answers.size() < expected) return;
    scpi::Session& session = lines->session;
    std::string errors;
    for (const std::string& e : session.errors) {
      if (!errors.empty()) errors += ',';
      errors += JsonString(e);
    }
    std::string list;
    for (const std::string& a : answers) {
      // JsonString adds quotes even to an empty answer, so an empty list can only mean that this
      // is the first element.
      if (!list.empty()) list += ',';
      list += JsonString(a);
    }
    // StatusJson is given this text, so a command request that ends without errors clears the
    // error of an earlier one.
    server->lastError_ = session.errors.empty() ? "" : session.errors.back();
    session.errors.clear();
    result = "{\"answers\":[" + list + "],\"errors\":[" + errors + "]}";
    done = true;
    server->running_.erase(this);
    if (suspended) {
      suspended = false;
      // The scheduled run makes the daemon call Handle again for this connection, which finds done
      // set and sends result.
      MHD_resume_connection(connection);
      server->ScheduleRun();
    }
  }
};

// An open event stream. It belongs to the response made in OpenStream, and StreamFree deletes it
// when the daemon lets that response go. version tells which state was last put into out; 0 means
// none yet.
struct HttpServer::Stream {
  HttpServer* server = nullptr;
  MHD_Connection* connection = nullptr;
  std::string out;  // bytes not yet taken by the daemon
  std::uint64_t version = 0;
  bool suspended = false;
  bool keepAlive = false;
};

// The daemon's callbacks, into the server.
struct Dispatch {
  static MHD_Result Access(void* cls, MHD_Connection* c, const char* url, const char* method,
                           const char*, const char* upload, std::size_t* size, void** state) {
    return static_cast<HttpServer*>(cls)->Handle(c, url, method, upload, size, state) != 0 ? MHD_YES
                                                                                           : MHD_NO;
  }
  // Runs when a request ends in whatever way, also when the client left while its lines were still
  // waiting. The state is null if Handle never made a Request.
  static void Completed(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    auto* r = static_cast<HttpServer::Request*>(*state);
    if (r != nullptr) static_cast<HttpServer*>(cls)->Finished(r);
    *state = nullptr;
  }
  static ssize_t StreamRead(void* cls, std::uint64_t, char* buf, std::size_t max) {
    auto* s = static_cast<HttpServer::Stream*>(cls);
    if (s->server == nullptr || s->server->stopping_) return MHD_CONTENT_READER_END_OF_STREAM;
    if (s->out.empty()) s->server->FillStream(*s);
    if (s->out.empty()) {
      // Nothing to say: the connection leaves the daemon's loop until the state changes.
      MHD_suspend_connection(s->connection);
      s->suspended = true;
      // Without the suspension, a return of 0 would have the daemon ask again at once, over and
      // over.
      return 0;
    }
    // An event longer than the buffer goes out over several reads. FillStream is not asked again
    // until out is empty, so a newer state never cuts into an event half sent.
    const std::size_t n = std::min(max, s->out.size());
    std::memcpy(buf, s->out.data(), n);
    s->out.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  static void StreamFree(void* cls) {
    auto* s = static_cast<HttpServer::Stream*>(cls);
    // The server pointer is null once the destructor has emptied streams_ itself.
    if (s->server != nullptr) s->server->StreamGone(s);
    delete s;
  }
  // A history download: the samples as they were at the request, so recording can go on while a
  // slow client reads, and the text made from them but not yet sent.
  struct Heavy {
    HttpServer* server;
    std::vector<history::Sample> samples;
    double wallOffset = 0;
    std::size_t next = 0;
    std::string out;
  };
  static ssize_t CsvRead(void* cls, std::uint64_t, char* buf, std::size_t max) {
    auto* h = static_cast<Heavy*>(cls);
    // Makes only about as much text as the daemon has room for. With two samples, next 0 adds the
    // header and the first sample, 1 adds the second and 2 adds nothing. The <= lets the header
    // out even when there are no samples.
    while (h->out.size() < max && h->next <= h->samples.size()) {
      if (h->next == 0) h->out += history::CsvHeader();
      if (h->next < h->samples.size())
        h->out += history::CsvLine(h->samples[h->next], h->wallOffset);
      ++h->next;
    }
    if (h->out.empty()) return MHD_CONTENT_READER_END_OF_STREAM;
    const std::size_t n = std::min(max, h->out.size());
    std::memcpy(buf, h->out.data(), n);
    h->out.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  static void CsvFree(void* cls) {
    auto* h = static_cast<Heavy*>(cls);
    // Gives back the place HandleGet took, for a finished download and a broken one alike.
    --h->server->heavy_;
    delete h;
  }
};

HttpServer::HttpServer()
    : timeout_(new QTimer(this)), look_(new QTimer(this)), keepAlive_(new QTimer(this)) {
  timeout_->setSingleShot(true);
  connect(timeout_, &QTimer::timeout, this, [this] { Run(); });
  connect(look_, &QTimer::timeout, this, [this] { Publish(); });
  connect(keepAlive_, &QTimer::timeout, this, [this] {
    // This only marks the streams. FillStream writes the comment when the daemon next reads, and
    // leaves it out if a new state is due.
    for (Stream* s : streams_) s->keepAlive = true;
    ResumeAll();
  });
  // A remote line may have changed the state, so open pages are told now and not at the next look.
  // The observer holds this object, so the destructor has to remove it.
  counters::SetRemoteLineObserver([this] {
    if (!streams_.empty()) Publish();
  });
}

HttpServer::~HttpServer() {
  counters::SetRemoteLineObserver(nullptr);
  stopping_ = true;
  if (daemon_ != nullptr) {
    // A suspended connection must be resumed before the daemon stops; the streams then end and
    // the command requests are answered with their end.
    for (Request* r : std::set<Request*>(running_)) {
      r->lines.reset();
      if (r->suspended) {
        r->suspended = false;
        r->done = true;
        r->result = "{\"error\":\"the web port is closing\"}";
        MHD_resume_connection(r->connection);
      }
    }
    running_.clear();
    ResumeAll();
    // One more turn lets the resumed connections send their end while the callbacks can still use
    // this object.
    MHD_run(daemon_);
    notifier_.reset();
    // Streams still left are freed while the daemon stops; with server cleared, StreamFree leaves
    // the set alone.
    for (Stream* s : streams_) s->server = nullptr;
    streams_.clear();
    MHD_stop_daemon(daemon_);
  }
}

bool HttpServer::Listen(const scpi::IpAddress& address, std::uint16_t port, Policy policy,
                        std::string* error) {
  policy_ = std::move(policy);
  const int fd = scpi::ListenTcp(address, port, kBacklog, error);
  if (fd < 0) return false;
  // No threading flag is given, so the daemon works only inside MHD_run and its callbacks come on
  // the thread that calls Run. Without the suspend flag neither streams nor command requests could
  // wait.
  const unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Dispatch::Access, this, MHD_OPTION_EXTERNAL_LOGGER,
      &LogFromDaemon, nullptr, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
      kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxPerPeer,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kMemoryPerConnection, MHD_OPTION_CONNECTION_TIMEOUT,
      kTimeoutSeconds, MHD_OPTION_NOTIFY_COMPLETED, &Dispatch::Completed, this, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    ::close(fd);
    *error = "the HTTP library could not start";
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  // This one descriptor stands for the listening socket and the connections: it turns readable
  // when any of them has work.
  notifier_ = std::make_unique<QSocketNotifier>(info->epoll_fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Run(); });
  keepAlive_->start(kKeepAliveMs);
  Rearm();
  return true;
}

// Gives 0 before Listen has succeeded. Afterwards it is the port really bound, so a caller who
// asked for port 0 learns which one the system chose.
std::uint16_t HttpServer::Port() const {
  if (daemon_ == nullptr) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

void HttpServer::Run() {
  if (daemon_ == nullptr) return;
  // The daemon must not be entered again from inside its own turn, so such a call is put off to
  // the event loop.
  if (inRun_) {
    ScheduleRun();
    return;
  }
  inRun_ = true;
  MHD_run(daemon_);
  inRun_ = false;
  // A turn can open, end or suspend connections, and each of these may move the next time-out.
  Rearm();
}

// Several calls before the event loop comes round give a single run.
void HttpServer::ScheduleRun() {
  if (runScheduled_) return;
  runScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    runScheduled_ = false;
    Run();
  });
}

void HttpServer::Rearm() {
  MHD_UNSIGNED_LONG_LONG ms = 0;
  if (MHD_get_timeout(daemon_, &ms) == MHD_YES) {
    // The time is capped before the cast to int: 90000 ms becomes 60000, after which Run simply
    // asks again. With 0 the timer fires as soon as the event loop is free.
    timeout_->start(static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(ms, 60000)));
  } else {
    timeout_->stop();
  }
}

void HttpServer::ResumeAll() {
  bool any = false;
  for (Stream* s : streams_) {
    // The daemon is still reading a stream that is not suspended, and FillStream will find the new
    // version there.
    if (!s->suspended) continue;
    s->suspended = false;
    MHD_resume_connection(s->connection);
    any = true;
  }
  if (any) ScheduleRun();
}

void HttpServer::Publish() {
  std::string now = StatusJson(lastError_);
  // The whole text is compared, so version_ moves only when something in it differs and quiet
  // looks wake no stream.
  if (now == status_) return;
  status_ = std::move(now);
  ++version_;
  ResumeAll();
}

// Called with out empty. A stream at version 4 when version_ is 7 gets the current state once and
// never sees 5 and 6. Sending a state also does the work of a keep-alive, so a pending one is
// dropped.
void HttpServer::FillStream(Stream& s) {
  if (s.version != version_) {
    s.out = "event: status\ndata: " + status_ + "\n\n";
    s.version = version_;
    s.keepAlive = false;
  } else if (s.keepAlive) {
    s.out = ": keep-alive\n\n";
    s.keepAlive = false;
  }
}

void HttpServer::StreamGone(Stream* s) {
  streams_.erase(s);
  if (streams_.empty()) look_->stop();
}

void HttpServer::Finished(Request* r) {
  running_.erase(r);
  delete r;  // a line still running finishes on its session; nothing is answered to it
}

int HttpServer::OpenStream(MHD_Connection* c) {
  if (streams_.size() >= kMaxStreams) {
    return SendError(c, MHD_HTTP_SERVICE_UNAVAILABLE,
                     "too many pages follow the instrument; close one");
  }
  // With no stream open the timer rests and remote lines publish nothing, so status_ may be old
  // and is taken afresh. Raising version_ also makes it differ from a new stream's 0, so the state
  // is sent on the first fill.
  if (streams_.empty()) {
    status_ = StatusJson(lastError_);
    ++version_;
    look_->start(kLookMs);
  }
  auto* s = new Stream;
  s->server = this;
  s->connection = c;
  // Asks the browser to wait 1000 ms before it reconnects. The state follows once these bytes are
  // taken.
  s->out = "retry: 1000\n\n";
  MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &Dispatch::StreamRead,
                                                      s, &Dispatch::StreamFree);
  // No response means StreamFree will never run, so the stream is deleted here. After the insert,
  // destroying the response does it, even if queueing failed.
  if (r == nullptr) {
    delete s;
    return MHD_NO;
  }
  streams_.insert(s);
  MHD_add_response_header(r, "Content-Type", "text/event-stream");
  MHD_add_response_header(r, "Cache-Control", "no-store");
  Secure(r);
  const MHD_Result result = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return result;
}

int HttpServer::HandleGet(MHD_Connection* c, const std::string& path) {
  if (const Asset* a = FindAsset(path)) return SendStatic(c, a->type, a->body);
  if (path == "/chart.js") {
    std::string why;
    const std::string& text = ChartJs(&why);
    if (text.empty()) return SendError(c, MHD_HTTP_NOT_FOUND, why);
    return SendStatic(c, "text/javascript; charset=utf-8", text);
  }
  if (path == "/api/status")
    return Send(c, MHD_HTTP_OK, "application/json", StatusJson(lastError_));
  if (path == "/api/events") return OpenStream(c);
  if (path == "/api/history") {
    const std::string since = Argument(c, "since");
    char* end = nullptr;
    const unsigned long long seq = std::strtoull(since.c_str(), &end, 10);
    // A missing number, or one with something after its digits such as 12x, counts as 0; 12 gives
    // 12.
    return Send(c, MHD_HTTP_OK, "application/json",
                HistoryJson(end != since.c_str() && *end == '\0' ? seq : 0, kMaxHistoryBatch));
  }
  if (path == "/history.csv") {
    if (heavy_ >= kMaxHeavy) {
      return SendError(c, MHD_HTTP_SERVICE_UNAVAILABLE, "other history downloads are under way");
    }
    auto* h = new Dispatch::Heavy{this, {}, 0, 0, {}};
    const history::Store& store = history::Recorder();
    h->samples = store.CopyLast(store.Capacity());
    h->wallOffset = store.WallOffset();
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16384, &Dispatch::CsvRead,
                                                        h, &Dispatch::CsvFree);
    if (r == nullptr) {
      delete h;
      return MHD_NO;
    }
    // Counted only once the response exists, since CsvFree takes the count back, and before the
    // response is destroyed below, which may already call it.
    ++heavy_;
    MHD_add_response_header(r, "Content-Type", "text/csv; charset=utf-8");
    MHD_add_response_header(r, "Content-Disposition",
                            "attachment; filename=\"prbsgen-history.csv\"");
    Secure(r);
    const MHD_Result result = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return result;
  }
  if (path == "/lxi/identification") {
    return Send(c, MHD_HTTP_OK, "text/xml; charset=utf-8", LxiIdentificationXml());
  }
  if (path == "/metrics") {
    return Send(c, MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8", MetricsText());
  }
  if (path == "/favicon.ico") return Send(c, MHD_HTTP_NO_CONTENT, "text/plain", "");
  return SendError(c, MHD_HTTP_NOT_FOUND, "no such page: " + path);
}

int HttpServer::HandleCommands(MHD_Connection* c, Request& r) {
  if (r.tooLarge) {
    return SendError(c, MHD_HTTP_CONTENT_TOO_LARGE,
                     "a command request holds at most " + std::to_string(kMaxBody) + " bytes");
  }
  std::string why;
  const auto object = ParseStringObject(r.body, &why);
  if (!object) return SendError(c, MHD_HTTP_BAD_REQUEST, why);
  const auto it = object->find("commands");
  if (it == object->end()) {
    return SendError(c, MHD_HTTP_BAD_REQUEST, "{\"commands\": \"...\"} is expected");
  }
  const std::vector<std::string> lines = LinesOf(it->second);
  // With nothing submitted no answer would ever come to end the wait, so the reply is sent at
  // once.
  if (lines.empty())
    return Send(c, MHD_HTTP_OK, "application/json", "{\"answers\":[],\"errors\":[]}");
  // Answered compares against this to know the last line, so it is set before the first Submit.
  r.expected = lines.size();
  r.connection = c;
  r.lines = std::make_unique<Request::Lines>(&r);
  running_.insert(&r);
  for (const std::string& line : lines) {
    // A line that is too long is submitted empty with its flag set, so it keeps its place and
    // still counts towards expected.
    const bool tooLong = line.size() > scpi::kMaxLineLength;
    r.lines->Submit(tooLong ? std::string() : line, tooLong);
  }
  // The lines run in turn with every other interface's, outside the daemon's loop; the
  // connection waits, out of that loop, until the last one answered.
  r.suspended = true;
  MHD_suspend_connection(c);
  return MHD_YES;
}

// The daemon calls this several times per request: first with the headers alone, then with pieces
// of the body, then with none left. The first call makes the Request and judges a command before
// any of its body is kept. After a suspension it is called again, with done set.
int HttpServer::Handle(MHD_Connection* c, const char* url, const char* method, const char* upload,
                       std::size_t* uploadSize, void** state) {
  const std::string path = url ? url : "/";
  const std::string verb = method ? method : "";
  auto* r = static_cast<Request*>(*state);
  if (r == nullptr) {
    r = new Request(this);
    *state = r;
    if (verb == "POST" && path == "/api/scpi") {
      ChangeRequest change{Header(c, "Host"), Header(c, "Origin"), Header(c, "Sec-Fetch-Site"),
                           Header(c, "Content-Type"), Header(c, "Authorization")};
      const std::string peer = PeerAddress(c);
      const double now = Timer();
      Verdict v = JudgeChange(policy_, change);
      // A wait in force refuses a right password too; otherwise guessing on during the wait would
      // still show which one is right. Refusals for other reasons leave the count alone.
      if (v.outcome == Outcome::kNeedPassword ||
          (v.outcome == Outcome::kAllowed && policy_.password && !policy_.loopback)) {
        if (const double wait = backoff_.WaitFor(peer, now); wait > 0) {
          char text[120];
          // Adding 0.5 before rounding turns a part of a second into a whole one: 2.3 becomes 2.8
          // and is shown as 3.
          std::snprintf(text, sizeof text, "too many wrong passwords from %s; try again in %.0f s",
                        peer.c_str(), wait + 0.5);
          return SendError(c, MHD_HTTP_TOO_MANY_REQUESTS, text);
        }
        if (v.outcome == Outcome::kNeedPassword) {
          backoff_.Failed(peer, now);
        } else {
          backoff_.Succeeded(peer);
        }
      }
      if (v.outcome != Outcome::kAllowed) {
        return SendError(c, static_cast<unsigned>(v.status), v.message,
                         v.outcome == Outcome::kNeedPassword);
      }
      r->command = true;
    }
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    // Once a piece does not fit, the body is thrown away and later pieces are dropped, so a
    // cut-off text is never run as commands. Bodies of other requests are dropped here as well.
    if (r->command && !r->tooLarge && r->body.size() + *uploadSize <= kMaxBody) {
      r->body.append(upload, *uploadSize);
    } else {
      r->tooLarge = true;
      r->body.clear();
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  if (r->done) {
    // Only the destructor's closing message begins this way; a finished request's result begins
    // with "answers".
    const bool closing = r->result.starts_with("{\"error\"");
    return Send(c, closing ? MHD_HTTP_SERVICE_UNAVAILABLE : MHD_HTTP_OK, "application/json",
                r->result);
  }
  if (r->command) return HandleCommands(c, *r);
  if (path == "/api/scpi") {
    return SendError(c, MHD_HTTP_METHOD_NOT_ALLOWED, "commands are sent with POST");
  }
  if (verb == "GET" || verb == "HEAD") return HandleGet(c, path);
  return SendError(c, MHD_HTTP_METHOD_NOT_ALLOWED, "pages are read with GET");
}

}  // namespace web
