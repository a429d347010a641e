// Test entry point of the tests of core and the transport (usb, sim, spi): Qt Core alone,
// without the panel library or a view, as those levels have it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#ifdef PRBS_TEST_WITH_SIM
#include "sim/history.h"
#endif

namespace {
// The program's own log lines (every message also goes to standard error) would bury the
// test report; tests that check them install their own handler or a log sink. Qt's messages
// still show.
QtMessageHandler qtHandler = nullptr;
void QuietProgramLog(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category != nullptr && std::strcmp(context.category, "prbsgen.log") == 0) return;
  qtHandler(type, context, text);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qtHandler = qInstallMessageHandler(QuietProgramLog);
#ifdef PRBS_TEST_WITH_SIM
  // The tests read whole sessions of the simulated board back: it keeps everything.
  sim::KeepFullHistory(true);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
