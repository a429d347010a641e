// The program-wide message log. Every diagnostic line goes, with a time stamp, to Qt's logging
// under the category "prbsgen.log" (standard error, where the desktop session's journal
// collects it), and to the DEBUG_MESSAGES text box of the debug panel while that panel is shown.
#pragma once

#include <QLoggingCategory>
#include <atomic>
#include <cstddef>

Q_DECLARE_LOGGING_CATEGORY(lcPrbs)

// Large enough for the longest line any writer formats (a register-dump row, a driver
// version line, a frequency-plan trace).
constexpr std::size_t kDbgMsgSize = 512;

// 1 while PANELDEBUG is shown; gates the debug panel's copy of the log and the poll. Atomic:
// the drift worker reads it.
extern std::atomic<int> debugPanelShown;
extern char dbgMsg[kDbgMsgSize];  // the shared message buffer writers format into

// Back to the values the program starts with (tests call it between cases).
void ResetLogState();
// Logs dbgMsg: to Qt's logging line by line (text without a line break waits for the rest of
// its line), and appended to DEBUG_MESSAGES when the debug panel is shown.
void DbugOut();
// Formats into dbgMsg and calls DbugOut (the usual way to write a line). Safe from any thread;
// writers that fill dbgMsg themselves and call DbugOut() must be on the user-interface thread.
void DbugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The format of every logged message: local time to the millisecond, the category, the text.
// The QT_MESSAGE_PATTERN environment variable still overrides it.
void InstallLogFormat();
// A failure the operator must learn of even without a terminal (a lost save): logged as an
// error and also sent to the system log (syslog).
void LogSystemError(const char* format, ...) __attribute__((format(printf, 1, 2)));
