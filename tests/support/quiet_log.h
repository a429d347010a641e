// The program's own log lines (every message also goes to standard error) would bury the test
// report; tests that check them install their own handler or a log sink. Qt's messages still
// show. Installed by the tests' entry points.
#pragma once

#include <QtGlobal>
#include <cstring>

namespace testsupport {

inline QtMessageHandler& QtHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

inline void QuietProgramLog(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
  if (context.category != nullptr && std::strcmp(context.category, "prbsgen.log") == 0) return;
  QtHandler()(type, context, text);
}

// Leaves the program's log out of the test report from now on.
inline void QuietenProgramLog() {
  QtHandler() = qInstallMessageHandler(QuietProgramLog);
}

}  // namespace testsupport
