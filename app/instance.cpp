#include "app/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
}

std::unique_ptr<QLocalServer> ListenForRaise(const std::string& socketPath,
                                             std::function<void()> onRaise, std::string* error) {
  const QString name = QString::fromStdString(socketPath);
  auto server = std::make_unique<QLocalServer>();
  // Only this user may connect, whatever the folder allows.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name);
  if (!server->listen(name)) {
    *error = "cannot listen on " + socketPath + ": " + server->errorString().toStdString();
    return nullptr;
  }
  QLocalServer* s = server.get();
  QObject::connect(s, &QLocalServer::newConnection, s, [s, onRaise] {
    while (QLocalSocket* client = s->nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [client, onRaise] {
        // Anything but the one request is ignored; a client gets one line at most.
        if (!client->canReadLine()) {
          if (client->bytesAvailable() > 64) client->abort();
          return;
        }
        const QByteArray line = client->readLine(64);
        if (line == kRaiseRequest && onRaise) onRaise();
        client->disconnectFromServer();
      });
    }
  });
  return server;
}

bool AskToRaise(const std::string& socketPath, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kRaiseRequest);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The server hangs up once it has acted on the request.
  return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(timeoutMs);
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
