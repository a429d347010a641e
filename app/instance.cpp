#include "app/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int ParseOptions(int argc, char** argv, Options* opts) {
  const char* usage =
      "usage: prbsgen [--simulate[=C|D]] [--trace FILE] [--scpi[=ADDR:PORT]] [--headless]\n"
      "               [--serial SN]\n";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--simulate") {
      opts->simulate = true;
    } else if (a == "--simulate=C" || a == "--simulate=c" || a == "--simulate=D" ||
               a == "--simulate=d") {
      opts->simulate = true;
      opts->variant = static_cast<char>(std::toupper(static_cast<unsigned char>(a.back())));
    } else if (a == "--trace" && i + 1 < argc && argv[i + 1][0] != '\0') {
      opts->trace = argv[++i];
    } else if (a.rfind("--trace=", 0) == 0 && a.size() > 8) {
      opts->trace = a.substr(8);
    } else if (a == "--scpi") {
      opts->scpi = true;
    } else if (a.rfind("--scpi=", 0) == 0) {
      opts->scpi = true;
      opts->scpiAddress = a.substr(7);
    } else if (a == "--headless") {
      opts->headless = true;
    } else if ((a == "--serial" && i + 1 < argc) || a.rfind("--serial=", 0) == 0) {
      opts->serial = a == "--serial" ? argv[++i] : a.substr(9);
      // It names a lock file too: letters, digits, '-' and '_' only, as FTDI serials are.
      const bool plain = !opts->serial.empty() && opts->serial.size() <= 15 &&
                         opts->serial.find_first_not_of(
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
                             std::string::npos;
      if (!plain) {
        std::fprintf(stderr, "prbsgen: --serial takes a serial number such as SN0031\n");
        return 2;
      }
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  return 0;
}

namespace {
int gLockFd = -1;
}

std::string InstanceLockPath() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && runtimeDir[0] == '/' && access(runtimeDir, W_OK) == 0) {
    return std::string(runtimeDir) + "/prbsgen.lock";
  }
  // Without a runtime folder, fall back to one lock per user in the temporary folder.
  return "/tmp/prbsgen-" + std::to_string(getuid()) + ".lock";
}

namespace {

int gSerialLockFd = -1;

// Opens and locks one lock file. Returns the descriptor, -1 when another instance holds the
// lock, or -2 when the file cannot be opened (then there is nothing to refuse over).
int LockFile(const std::string& path, int operation) {
  // O_NOFOLLOW: in a shared temporary folder another user must not redirect our lock file.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "prbsgen: cannot open the instance lock %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return -2;
  }
  if (flock(fd, operation | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool AcquireInstanceLock(const std::string& lockPath, const std::string& serial) {
  const std::string path = lockPath.empty() ? InstanceLockPath() : lockPath;
  const int fd = LockFile(path, serial.empty() ? LOCK_EX : LOCK_SH);
  if (fd == -1) return false;
  if (fd >= 0) gLockFd = fd;
  if (serial.empty()) return true;
  const std::string stem = path.size() > 5 && path.compare(path.size() - 5, 5, ".lock") == 0
                               ? path.substr(0, path.size() - 5)
                               : path;
  const int serialFd = LockFile(stem + "-" + serial + ".lock", LOCK_EX);
  if (serialFd == -1) {
    ReleaseInstanceLock();
    return false;
  }
  if (serialFd >= 0) gSerialLockFd = serialFd;
  return true;
}

void ReleaseInstanceLock() {
  for (int* fd : {&gSerialLockFd, &gLockFd}) {
    if (*fd >= 0) {
      flock(*fd, LOCK_UN);
      close(*fd);
      *fd = -1;
    }
  }
}

namespace {
int gSignalPipe[2] = {-1, -1};
void (*gOnSignal)() = nullptr;

void HandleSignal(int) {
  const char c = 1;
  ssize_t r = write(gSignalPipe[1], &c, 1);
  (void)r;
}
}  // namespace

void InstallTerminationHandler(void (*onSignal)()) {
  gOnSignal = onSignal;
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
    char buf[16];
    while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    notifier->setEnabled(false);  // one exit is enough
    if (gOnSignal) gOnSignal();
  });
  struct sigaction sa {};
  sa.sa_handler = HandleSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A closed terminal or a logout (SIGTERM and SIGHUP together) ends the program like SIGTERM,
  // keeping the save; a write to a closed pipe or socket is an error to handle, not an end.
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}
