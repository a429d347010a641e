// Test entry point: a QApplication on the offscreen platform with the Qt event loop installed
// behind the panel library, as the program has it, so the panel library and its Qt view can be
// exercised without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "panel/qt_event_loop.h"
#include "sim/history.h"
#include "support/quiet_log.h"

// The offscreen platform's screen is 800 x 600 unless told otherwise; the tests take a desktop's
// 1280 x 1024, as the screenshots do. (A test of a small screen sets its own, in a child.)
// Returns the screen's file (removed at the end), or empty.
std::string UseADesktopSizedScreen() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform) != "offscreen") return "";
  std::string path = "/tmp/prbs_screen_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return "";
  }
  const std::string json =
      R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
      R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  const bool ok = write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
  close(fd);
  setenv("QT_QPA_PLATFORM", ok ? ("offscreen:configfile=" + path).c_str() : "offscreen", 1);
  return path;
}

int main(int argc, char** argv) {
  const std::string screen = UseADesktopSizedScreen();
  QApplication app(argc, argv);
  InstallQtEventLoop();
  testsupport::QuietenProgramLog();
  // The tests read whole sessions of the simulated board back: it keeps everything.
  sim::KeepFullHistory(true);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (!screen.empty()) unlink(screen.c_str());
  return status;
}
