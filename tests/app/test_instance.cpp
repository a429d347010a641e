// The single-instance guard: where its folder is, what it refuses at the lock path, and the
// request through the local socket that brings the running window to the front.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/instance.h"
#include "core/runtime.h"
#include "ui/qt/window.h"

namespace fs = std::filesystem;

namespace {

class InstanceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("prbs-instance-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Listens on the fixture's socket path, counting the requests in raised_; null (the test
  // failed) when it cannot.
  std::unique_ptr<RaiseListener> ListenCounting() {
    std::string error;
    auto server = ListenForRaise(
        SocketPath(), [this] { ++raised_; }, &error);
    EXPECT_TRUE(server) << error;
    return server;
  }
  std::string SocketPath() const { return (dir_ / "prbsgen.socket").string(); }

  static unsigned Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fs::path dir_;
  int raised_ = 0;
};

TEST_F(InstanceGuardTest, LockPathThatIsNotAPlainFileIsRefusedNotIgnored) {
  const fs::path target = dir_ / "target";
  std::ofstream(target) << "keep";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* errorHas;
  } cases[] = {
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(target, p); }, "is a link"},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir_ / "nowhere", p); },
       "is a link"},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path lockPath = dir_ / c.what;
    c.make(lockPath);
    InstanceLock lock;
    std::string error;
    EXPECT_EQ(lock.Acquire(lockPath.string(), &error), InstanceLock::Result::kFailed);
    EXPECT_FALSE(lock.held());
    EXPECT_NE(error.find(lockPath.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << "a link was followed";
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");

  // A plain path gets a new lock file only this user can open.
  InstanceLock lock;
  std::string error;
  ASSERT_EQ(lock.Acquire((dir_ / "prbsgen.lock").string(), &error), InstanceLock::Result::kTaken)
      << error;
  EXPECT_EQ(Mode(dir_ / "prbsgen.lock") & 077, 0u);
}

TEST_F(InstanceGuardTest, FallbackFolderMustBeThisUsersAndClosedToOthers) {
  const std::string own = "/prbsgen-" + std::to_string(getuid());
  std::string error;

  // Created 0700 on first use (whatever the umask), then used as it is.
  const mode_t oldMask = umask(0);
  EXPECT_EQ(InstanceDir(nullptr, dir_.string(), &error), dir_.string() + own) << error;
  umask(oldMask);
  EXPECT_EQ(Mode(dir_.string() + own), 0700u);
  EXPECT_EQ(InstanceDir(nullptr, dir_.string(), &error), dir_.string() + own) << error;

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* errorHas;
  } cases[] = {
      {"open to others", [](const fs::path& p) { fs::create_directory(p), chmod(p.c_str(), 0755); },
       "open to other users (mode 0755)"},
      {"a link to a private folder",
       [this](const fs::path& p) {
         fs::create_directory(dir_ / "elsewhere");
         chmod((dir_ / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(dir_ / "elsewhere", p);
       },
       "is a link or not a folder"},
      {"a file", [](const fs::path& p) { std::ofstream(p) << ""; }, "is a link or not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tmp = dir_ / c.what;
    fs::create_directory(tmp);
    c.make(tmp.string() + own);
    error.clear();
    EXPECT_EQ(InstanceDir(nullptr, tmp.string(), &error), "");
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
  }
}

TEST_F(InstanceGuardTest, ForeignFoldersAreNeverUsed) {
  if (getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const uid_t other = 65534;
  const fs::path foreign = dir_ / "foreign";
  fs::create_directory(foreign);
  chmod(foreign.c_str(), 0700);
  ASSERT_EQ(chown(foreign.c_str(), other, other), 0);

  std::string error;
  EXPECT_FALSE(EnsurePrivateDir(foreign.string(), &error));
  EXPECT_NE(error.find("belongs to another user (uid 65534)"), std::string::npos) << error;

  // A runtime folder of another user is passed over for this user's own fallback.
  EXPECT_EQ(InstanceDir(foreign.c_str(), dir_.string(), &error),
            dir_.string() + "/prbsgen-" + std::to_string(getuid()));
  // and a pre-created fallback of another user stops the start.
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  const fs::path planted = tmp / ("prbsgen-" + std::to_string(getuid()));
  fs::create_directory(planted);
  chmod(planted.c_str(), 0700);
  ASSERT_EQ(chown(planted.c_str(), other, other), 0);
  EXPECT_EQ(InstanceDir(nullptr, tmp.string(), &error), "");
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
}

TEST_F(InstanceGuardTest, RuntimeFolderOfThisUserIsUsedAsItIs) {
  std::string error;
  EXPECT_EQ(InstanceDir(dir_.c_str(), "/nonexistent", &error), dir_.string());
  EXPECT_EQ(InstanceDir("relative/dir", dir_.string(), &error),
            dir_.string() + "/prbsgen-" + std::to_string(getuid()))
      << "a relative runtime folder is not a runtime folder";
}

// Runs AskToRaise on another thread while this one serves the socket, as a second process
// would; returns its answer.
bool AskFromAnotherThread(const std::string& socketPath) {
  std::atomic<int> answer{-1};
  std::thread asker([&] { answer = AskToRaise(socketPath, 5000) ? 1 : 0; });
  while (answer.load() < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  asker.join();
  return answer.load() == 1;
}

// A raw local-socket client, as a stray program would be: connected (a local connect completes
// at once while the listener's queue has room), non-blocking. -1 when the connect failed.
int Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True once the other end closed fd (read gives end of file or a reset).
bool HungUp(int fd) {
  char buf[64];
  const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Lets the listener run until done() holds: everything it waits for is already in the kernel's
// queues, so a counted number of passes is enough.
bool ServeUntil(const std::function<bool()>& done) {
  for (int pass = 0; pass < 100 && !done(); ++pass) QCoreApplication::processEvents();
  return done();
}

// A socket file as an instance that crashed leaves it: bound, then closed without removal.
void LeaveStaleSocket(const fs::path& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  close(fd);
}

TEST_F(InstanceGuardTest, SecondStartBringsTheRunningWindowForward) {
  const std::string socketPath = (dir_ / "prbsgen.socket").string();
  EXPECT_FALSE(AskToRaise(socketPath, 200)) << "nobody listens yet";

  // A socket file left by a crashed instance does not stop the next one from listening.
  std::ofstream(socketPath) << "";
  QWidget window;
  window.setWindowTitle("running instance");
  window.show();
  window.setWindowState(Qt::WindowMinimized);
  int raised = 0;
  std::string error;
  const auto server = ListenForRaise(
      socketPath,
      [&] {
        ++raised;
        BringToFront(&window);
      },
      &error);
  ASSERT_TRUE(server) << error;
  EXPECT_EQ(Mode(socketPath) & 077, 0u) << "only this user may connect";

  EXPECT_TRUE(AskFromAnotherThread(socketPath));
  EXPECT_EQ(raised, 1);
  EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(window.isVisible());

  window.hide();
  EXPECT_TRUE(AskFromAnotherThread(socketPath));
  EXPECT_EQ(raised, 2);
  EXPECT_TRUE(window.isVisible()) << "a hidden window is shown again";
}

TEST_F(InstanceGuardTest, WithoutAListenerTheAskGivesUpAtOnceOrAtItsTimeOut) {
  const fs::path target = dir_ / "target";
  std::ofstream(target) << "keep";
  int silent = -1;  // a listener that never accepts nor answers
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int timeoutMs;
  } cases[] = {
      // Refused at once: a time-out of minutes would stop the test if the ask waited for it.
      {"no file", [](const fs::path&) {}, 600000},
      {"a stale socket", LeaveStaleSocket, 600000},
      {"a plain file", [](const fs::path& p) { std::ofstream(p) << "x"; }, 600000},
      {"a link to a file", [&](const fs::path& p) { fs::create_symlink(target, p); }, 600000},
      // Connected but never answered: the ask ends at its time-out.
      {"a listener that never answers",
       [&](const fs::path& p) {
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
         silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_EQ(bind(silent, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
         ASSERT_EQ(listen(silent, 1), 0);
       },
       50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path socketPath = dir_ / (std::string(c.what) + ".socket");
    c.make(socketPath);
    EXPECT_FALSE(AskToRaise(socketPath.string(), c.timeoutMs));
  }
  if (silent >= 0) close(silent);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(InstanceGuardTest, StaleSocketFileIsReplacedByAPrivateOneAndRemovedOnClose) {
  const fs::path target = dir_ / "target";
  std::ofstream(target) << "keep";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a socket of a crashed instance", LeaveStaleSocket},
      {"a plain file", [](const fs::path& p) { std::ofstream(p) << "x"; }},
      {"a link", [&](const fs::path& p) { fs::create_symlink(target, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string socketPath = SocketPath();
    c.make(socketPath);
    raised_ = 0;
    // Private whatever the umask lets through.
    const mode_t oldMask = umask(0);
    auto server = ListenCounting();
    umask(oldMask);
    ASSERT_TRUE(server);
    struct stat st {};
    ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    EXPECT_TRUE(AskFromAnotherThread(socketPath));
    EXPECT_EQ(raised_, 1);

    // Closing hangs up on a waiting client and takes the socket file away.
    const int waiting = Connect(socketPath);
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(ServeUntil([&] { return server->clients() == 1; }));
    server.reset();
    EXPECT_TRUE(HungUp(waiting));
    close(waiting);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
    EXPECT_FALSE(AskToRaise(socketPath, 600000));
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(InstanceGuardTest, OnlyTheRaiseRequestIsActedOn) {
  const std::string socketPath = SocketPath();
  const auto server = ListenCounting();
  ASSERT_TRUE(server);
  struct Case {
    const char* what;
    std::string sent;
    bool hungUp;  // whether the listener hangs up without waiting for more
  } cases[] = {
      {"another word", "quit\n", true},
      {"the word in capitals", "RAISE\n", true},
      {"a line ending CR LF", "raise\r\n", true},
      {"more than a line's worth without an end", std::string(200, 'x'), true},
      {"a line's worth less one byte", std::string(RaiseListener::kMaxLineBytes - 1, 'x'), false},
      {"the request without its line end", "raise", false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = Connect(socketPath);
    ASSERT_GE(fd, 0);
    if (!c.sent.empty()) {
      ASSERT_EQ(send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(c.sent.size()));
    }
    ASSERT_TRUE(ServeUntil([&] { return server->clients() == 1 || HungUp(fd); }));
    EXPECT_EQ(ServeUntil([&] { return HungUp(fd); }), c.hungUp);
    // A client that hangs up itself, mid-line, is let go.
    close(fd);
    EXPECT_TRUE(ServeUntil([&] { return server->clients() == 0; }));
  }
  EXPECT_EQ(raised_, 0);
  EXPECT_TRUE(AskFromAnotherThread(socketPath));
  EXPECT_EQ(raised_, 1);
}

TEST_F(InstanceGuardTest, SilentClientsNeitherHoldUpARequestNorPileUp) {
  const std::string socketPath = SocketPath();
  const auto server = ListenCounting();
  ASSERT_TRUE(server);

  // More silent clients than there are places: the oldest make room for the newest.
  const int extra = 3;
  std::vector<int> silent;
  for (int i = 0; i < RaiseListener::kMaxClients + extra; ++i) {
    silent.push_back(Connect(socketPath));
    ASSERT_GE(silent.back(), 0);
    ASSERT_TRUE(ServeUntil([&] {
      return i < RaiseListener::kMaxClients ? server->clients() == i + 1
                                            : HungUp(silent[i - RaiseListener::kMaxClients]);
    }));
  }
  for (int i = 0; i < static_cast<int>(silent.size()); ++i) {
    EXPECT_EQ(HungUp(silent[i]), i < extra) << "client " << i;
  }
  // and a real request is served while they wait.
  EXPECT_TRUE(AskFromAnotherThread(socketPath));
  EXPECT_EQ(raised_, 1);
  for (int fd : silent) close(fd);
  ASSERT_TRUE(ServeUntil([&] { return server->clients() == 0; }));

  // A client silent for longer than a request takes is let go when the next one arrives.
  const bool wasVirtual = VirtualClockInUse();
  UseVirtualClock(true);
  const int idle = Connect(socketPath);
  ASSERT_TRUE(ServeUntil([&] { return server->clients() == 1; }));
  AdvanceVirtualClock(RaiseListener::kClientIdleSeconds / 2);
  const int recent = Connect(socketPath);
  ASSERT_TRUE(ServeUntil([&] { return server->clients() == 2; }));
  AdvanceVirtualClock(RaiseListener::kClientIdleSeconds / 2 + 1);
  const int next = Connect(socketPath);
  EXPECT_TRUE(ServeUntil([&] { return HungUp(idle); }));
  EXPECT_EQ(server->clients(), 2);
  EXPECT_FALSE(HungUp(recent));
  UseVirtualClock(wasVirtual);
  for (int fd : {idle, recent, next}) close(fd);
}

TEST_F(InstanceGuardTest, SocketPathTooLongForALocalSocketIsRefusedNotCut) {
  const fs::path deep = dir_ / std::string(100, 'd');
  fs::create_directory(deep);
  const std::string socketPath = (deep / "prbsgen.socket").string();
  std::string error;
  EXPECT_FALSE(ListenForRaise(
      socketPath, [] {}, &error));
  EXPECT_NE(error.find(socketPath), std::string::npos) << error;
  EXPECT_NE(error.find("too long for a local socket"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(deep)) << "nothing was made under a shortened name";
  EXPECT_FALSE(AskToRaise(socketPath, 600000));
}

}  // namespace
