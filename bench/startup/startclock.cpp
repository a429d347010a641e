// Times one start of a program, from its exec to the moment it is usable, and reports its
// resident memory then. Used by bench/startup.py.
//
//   startclock window   CMD ARGS...   until a top-level window of it is mapped on $DISPLAY
//   startclock headless CMD ARGS...   until it writes a line with "listening on" to stderr
//
// Prints "<milliseconds> <resident kB>" (the memory read settleMs after ready, so that what a
// start does right after it is usable counts too), then ends the program with SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int kSettleMs = 1000;
constexpr int kTimeoutMs = 20000;

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

pid_t Spawn(char** argv, int stderrFd) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (stderrFd >= 0) dup2(stderrFd, 2);
    execv(argv[0], argv);
    _exit(127);
  }
  return pid;
}

void Finish(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

int Window(char** cmd) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "startclock: no X display\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  const double start = NowMs();
  const pid_t pid = Spawn(cmd, -1);
  double ready = -1;
  pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (ready < 0 && NowMs() - start < kTimeoutMs) {
    poll(&pfd, 1, 100);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (!m->override_redirect && ready < 0) ready = NowMs();
      }
      std::free(e);
    }
    if (xcb_connection_has_error(c)) break;
  }
  if (ready < 0) {
    Finish(pid);
    std::fprintf(stderr, "startclock: no window mapped\n");
    return 1;
  }
  SleepMs(kSettleMs);
  std::printf("%.3f %ld\n", ready - start, RssKb(pid));
  Finish(pid);
  xcb_disconnect(c);
  return 0;
}

int Headless(char** cmd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 2;
  const double start = NowMs();
  const pid_t pid = Spawn(cmd, fds[1]);
  close(fds[1]);
  std::string seen;
  double ready = -1;
  char buf[512];
  pollfd pfd{fds[0], POLLIN, 0};
  while (ready < 0 && NowMs() - start < kTimeoutMs) {
    if (poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (seen.find("listening on") != std::string::npos) ready = NowMs();
  }
  if (ready < 0) {
    Finish(pid);
    std::fprintf(stderr, "startclock: never listened; it said: %s\n", seen.c_str());
    return 1;
  }
  SleepMs(kSettleMs);
  std::printf("%.3f %ld\n", ready - start, RssKb(pid));
  // Keep reading so that the program never blocks on a full pipe while it ends.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  while (read(fds[0], buf, sizeof buf) > 0) {
  }
  Finish(pid);
  close(fds[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startclock window|headless CMD [ARGS...]\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "window") return Window(argv + 2);
  if (mode == "headless") return Headless(argv + 2);
  std::fprintf(stderr, "startclock: unknown mode %s\n", mode.c_str());
  return 2;
}
