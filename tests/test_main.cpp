// Test entry point: a QApplication on the offscreen platform with the Qt event loop installed
// behind the panel library, as the program has it, so the panel library and its Qt view can be
// exercised without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "panel/qt_event_loop.h"
#include "sim/history.h"
#include "support/quiet_log.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  InstallQtEventLoop();
  testsupport::QuietenProgramLog();
  // The tests read whole sessions of the simulated board back: it keeps everything.
  sim::KeepFullHistory(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
