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
  const char* usage = "usage: prbsgen [--simulate[=C|D]] [--trace FILE]\n";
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

bool AcquireInstanceLock(const std::string& lockPath) {
  const std::string path = lockPath.empty() ? InstanceLockPath() : lockPath;
  // O_NOFOLLOW: in a shared temporary folder another user must not redirect our lock file.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "prbsgen: cannot open the instance lock %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return true;  // no lock to be had: do not refuse to run over it
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  gLockFd = fd;
  return true;
}

void ReleaseInstanceLock() {
  if (gLockFd >= 0) {
    flock(gLockFd, LOCK_UN);
    close(gLockFd);
    gLockFd = -1;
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
}
