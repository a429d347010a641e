#include "app/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/accept_pause.h"
#include "core/runtime.h"

namespace {

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// True when st describes a folder of this user that nobody else may enter or change.
bool PrivateFolder(const struct stat& st, const std::string& path, std::string* error) {
  if (!S_ISDIR(st.st_mode)) {
    *error = path + " is not a folder";
    return false;
  }
  if (st.st_uid != getuid()) {
    *error = path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = path + " is open to other users (mode " + mode + "); make it 0700 or remove it";
    return false;
  }
  return true;
}

}  // namespace

bool EnsurePrivateDir(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = Errno("cannot create " + path);
    return false;
  }
  // Looked at through a descriptor opened without following a link, so what is checked is
  // what was opened.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ELOOP || errno == ENOTDIR ? path + " is a link or not a folder"
                                                : Errno("cannot open " + path);
    return false;
  }
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0 ? PrivateFolder(st, path, error)
                                      : (*error = Errno("cannot examine " + path), false);
  close(fd);
  return ok;
}

std::string InstanceDir(std::string* error) {
  return InstanceDir(std::getenv("XDG_RUNTIME_DIR"), "/tmp", error);
}

std::string InstanceDir(const char* runtimeDir, const std::string& tmpDir, std::string* error) {
  // The session's runtime folder is private to the user by definition, but only used when it
  // really is a folder of this user.
  if (runtimeDir && runtimeDir[0] == '/') {
    struct stat st {};
    if (lstat(runtimeDir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
      return runtimeDir;
    }
  }
  // Otherwise a folder of our own in the shared temporary folder: any local user could
  // pre-create a lock file there, but not a folder that must be ours and closed to others.
  const std::string dir = tmpDir + "/prbsgen-" + std::to_string(getuid());
  if (!EnsurePrivateDir(dir, error)) return "";
  return dir;
}

InstanceLock::Result InstanceLock::Acquire(const std::string& path, std::string* error,
                                           bool shared) {
  Release();
  // O_NOFOLLOW: a link at the lock path is refused, never followed; O_NONBLOCK: a FIFO put
  // there cannot hang the start.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    *error = errno == ELOOP ? "the instance lock " + path + " is a link"
                            : Errno("cannot open the instance lock " + path);
    return Result::kFailed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    *error = "the instance lock " + path + " is not a regular file of this user";
    close(fd);
    return Result::kFailed;
  }
  if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    if (!held) *error = Errno("cannot lock " + path);
    close(fd);
    return held ? Result::kHeld : Result::kFailed;
  }
  fd_ = fd;
  return Result::kTaken;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }
}

namespace {
constexpr char kRaiseRequest[] = "raise\n";

// The address of the socket at path; false, with *error set, when the path does not fit in a
// local socket's name (cutting it would name another file).
bool SocketAddress(const std::string& path, sockaddr_un* addr, std::string* error) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.empty()) {
    *error = "cannot listen: no socket path";
    return false;
  }
  if (path.size() >= sizeof addr->sun_path) {
    *error = "cannot listen on " + path + ": the path is too long for a local socket (" +
             std::to_string(path.size()) + " bytes, at most " +
             std::to_string(sizeof addr->sun_path - 1) + ")";
    return false;
  }
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}
}  // namespace

// One connection being served. Its notifier lives as long as the listener and is pointed at
// each new connection in turn, so a client is never deleted from inside its own signal.
struct RaiseListener::Client {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  std::string line;              // what arrived so far, less than one line
  double since = 0.0;            // Timer() at accept
  unsigned long long order = 0;  // accepts before this one
};

RaiseListener::RaiseListener(int fd, std::string path, std::function<void()> onRaise)
    : fd_(fd), path_(std::move(path)), onRaise_(std::move(onRaise)) {
  acceptNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(acceptNotifier_.get(), &QSocketNotifier::activated, [this] { AcceptAll(); });
}

RaiseListener::~RaiseListener() {
  for (auto& c : slots_) {
    if (c->fd >= 0) Drop(c.get());
  }
  acceptNotifier_.reset();
  close(fd_);
  // The file is removed only while it is still the one this listener made.
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_ && st.st_dev == device_) {
    unlink(path_.c_str());
  }
}

int RaiseListener::clients() const {
  int n = 0;
  for (const auto& c : slots_) n += c->fd >= 0 ? 1 : 0;
  return n;
}

void RaiseListener::AcceptAll() {
  for (;;) {
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // None left; or no descriptor to spare, and the request waits in the backlog.
      PauseAcceptingIfExhausted(acceptNotifier_.get());
      return;
    }
    Client* c = FreeSlot();
    c->fd = fd;
    c->since = Timer();
    c->order = accepted_++;
    c->line.clear();
    c->notifier->setSocket(fd);
    c->notifier->setEnabled(true);
  }
}

RaiseListener::Client* RaiseListener::FreeSlot() {
  // Clients silent for too long go first, then, when all places are taken, the oldest.
  const double now = Timer();
  Client* free = nullptr;
  for (auto& c : slots_) {
    if (c->fd >= 0 && now - c->since > kClientIdleSeconds) Drop(c.get());
    if (c->fd < 0 && !free) free = c.get();
  }
  if (free) return free;
  if (slots_.size() < static_cast<size_t>(kMaxClients)) {
    auto c = std::make_unique<Client>();
    c->notifier = std::make_unique<QSocketNotifier>(QSocketNotifier::Read);
    Client* raw = c.get();
    QObject::connect(c->notifier.get(), &QSocketNotifier::activated, [this, raw] { Read(raw); });
    slots_.push_back(std::move(c));
    return raw;
  }
  Client* oldest = slots_.front().get();
  for (auto& c : slots_) {
    if (c->order < oldest->order) oldest = c.get();
  }
  Drop(oldest);
  return oldest;
}

void RaiseListener::Read(Client* c) {
  char buf[kMaxLineBytes];
  while (c->fd >= 0) {
    const ssize_t n = read(c->fd, buf, kMaxLineBytes - c->line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {  // hung up, or the connection failed
      Drop(c);
      return;
    }
    c->line.append(buf, static_cast<size_t>(n));
    const size_t end = c->line.find('\n');
    if (end != std::string::npos) {
      // One line per client: anything but the request is ignored. The client learns that
      // the request was acted on when the connection closes.
      const bool raise = c->line.compare(0, end + 1, kRaiseRequest) == 0;
      c->notifier->setEnabled(false);
      if (raise && onRaise_) onRaise_();
      Drop(c);
      return;
    }
    if (c->line.size() >= kMaxLineBytes) Drop(c);  // no line: not a client of ours
  }
}

void RaiseListener::Drop(Client* c) {
  c->notifier->setEnabled(false);
  close(c->fd);
  c->fd = -1;
  c->line.clear();
}

std::unique_ptr<RaiseListener> ListenForRaise(const std::string& socketPath,
                                              std::function<void()> onRaise, std::string* error) {
  sockaddr_un addr{};
  if (!SocketAddress(socketPath, &addr, error)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = Errno("cannot make a local socket");
    return nullptr;
  }
  auto fail = [&](const std::string& what) {
    *error = Errno(what);
    close(fd);
    return nullptr;
  };
  // Only this user may connect, whatever the folder and the umask allow: the socket file takes
  // the mode the socket has before bind(), and is set again once it exists.
  if (fchmod(fd, 0600) != 0) return fail("cannot restrict the local socket");
  // The caller holds the instance lock, so a file here is left over from an instance that
  // ended without cleaning up.
  if (unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
    return fail("cannot remove the stale socket " + socketPath);
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail("cannot listen on " + socketPath);
  }
  struct stat st {};
  if (chmod(socketPath.c_str(), 0600) != 0 || lstat(socketPath.c_str(), &st) != 0 ||
      listen(fd, RaiseListener::kMaxClients) != 0) {
    const int saved = errno;
    unlink(socketPath.c_str());
    errno = saved;
    return fail("cannot listen on " + socketPath);
  }
  std::unique_ptr<RaiseListener> listener(new RaiseListener(fd, socketPath, std::move(onRaise)));
  listener->inode_ = st.st_ino;
  listener->device_ = st.st_dev;
  return listener;
}

namespace {
using Deadline = std::chrono::steady_clock::time_point;

// Whole milliseconds left until deadline, rounded up: 0 only once it has passed.
int MsLeft(Deadline deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Bounds the socket's blocking connect and send by the time left; false once none is left
// (a zero send time-out would mean no bound at all).
bool BoundSends(int fd, Deadline deadline) {
  const int ms = MsLeft(deadline);
  const timeval tv{ms / 1000, (ms % 1000) * 1000};
  return ms > 0 && setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// The later start's side of the exchange on fd: connect, send the request, wait for the hang-up.
bool RequestRaise(int fd, const sockaddr_un& addr, Deadline deadline) {
  // A local connect blocks only while the listener's queue of new connections is full.
  for (;;) {
    if (!BoundSends(fd, deadline)) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EISCONN) break;
    if (errno != EINTR) return false;  // nobody listens there, or the time ran out
  }
  const size_t size = sizeof kRaiseRequest - 1;
  for (size_t sent = 0; sent < size;) {
    if (!BoundSends(fd, deadline)) return false;
    const ssize_t n = send(fd, kRaiseRequest + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  // The listener hangs up once it has acted on the request.
  for (int ms; (ms = MsLeft(deadline)) > 0;) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
  }
  return false;
}
}  // namespace

bool AskToRaise(const std::string& socketPath, int timeoutMs) {
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  sockaddr_un addr{};
  std::string error;
  if (!SocketAddress(socketPath, &addr, &error)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered = RequestRaise(fd, addr, deadline);
  close(fd);
  return answered;
}

namespace {
int gSignalPipe[2] = {-1, -1};
void (*gOnTerminate)() = nullptr;
void (*gOnReopen)() = nullptr;
bool gTerminating = false;

// Only the signal's number crosses into the event loop; nothing else is safe here.
void HandleSignal(int sig) {
  const int saved = errno;
  const auto c = static_cast<unsigned char>(sig);
  ssize_t r = write(gSignalPipe[1], &c, 1);
  (void)r;
  errno = saved;
}

// Signals whose default would end the process although nothing in it went wrong: each ends it
// through the exit that saves. The faults a process raises on itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT) keep their default: a save from a broken state could
// write broken settings over good ones.
std::vector<int> EndingSignals() {
  std::vector<int> s = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR2, SIGALRM,
                        SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,  SIGSTKFLT};
  for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) s.push_back(rt);
  return s;
}
}  // namespace

void InstallSignalHandlers(void (*onTerminate)(), void (*onReopen)()) {
  gOnTerminate = onTerminate;
  gOnReopen = onReopen;
  gTerminating = false;
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    unsigned char buf[64];
    ssize_t n;
    while ((n = read(gSignalPipe[0], buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == SIGUSR1) {
          if (gOnReopen && !gTerminating) gOnReopen();
        } else if (!gTerminating) {
          gTerminating = true;  // one exit is enough
          if (gOnTerminate) gOnTerminate();
        }
      }
    }
  });
  struct sigaction sa {};
  sa.sa_handler = HandleSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : EndingSignals()) sigaction(sig, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
  // A write to a closed pipe or socket, or past the file-size limit, is an error the writer
  // handles (and tells), not an end.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
