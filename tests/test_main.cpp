// Test entry point: a QApplication on the offscreen platform with the Qt event loop installed
// behind the panel library, as the program has it, so the panel library and its Qt view can be
// exercised without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "panel/qt_event_loop.h"
#include "sim/history.h"

namespace {
// The program's own log lines (every message also goes to standard error) would bury the
// test report; tests that check them install their own handler. Qt's messages still show.
QtMessageHandler qtHandler = nullptr;
void QuietProgramLog(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category != nullptr && std::strcmp(context.category, "prbsgen.log") == 0) return;
  qtHandler(type, context, text);
}
}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  InstallQtEventLoop();
  qtHandler = qInstallMessageHandler(QuietProgramLog);
  // The tests read whole sessions of the simulated board back: it keeps everything.
  sim::KeepFullHistory(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
