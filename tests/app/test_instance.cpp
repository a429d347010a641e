// The single-instance guard: where its folder is, what it refuses at the lock path, and the
// request through the local socket that brings the running window to the front.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/instance.h"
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

  static unsigned Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fs::path dir_;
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

TEST_F(InstanceGuardTest, OnlyTheRaiseRequestIsActedOn) {
  const std::string socketPath = (dir_ / "prbsgen.socket").string();
  int raised = 0;
  std::string error;
  const auto server = ListenForRaise(
      socketPath, [&] { ++raised; }, &error);
  ASSERT_TRUE(server) << error;
  std::atomic<bool> done{false};
  std::thread client([&] {
    for (const QByteArray& junk : {QByteArray("quit\n"), QByteArray(200, 'x')}) {
      QLocalSocket s;
      s.connectToServer(QString::fromStdString(socketPath));
      if (s.waitForConnected(2000)) {
        s.write(junk);
        s.waitForBytesWritten(2000);
        s.waitForDisconnected(2000);
      }
    }
    done = true;
  });
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  client.join();
  EXPECT_EQ(raised, 0);
}

}  // namespace
