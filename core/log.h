// The program-wide message log. A module writes at a level (error, warning, info, debug); the
// text goes to every sink installed:
//  - Qt's logging under the category "prbsgen.log" (standard error, where the desktop session's
//    journal collects it), always: whole lines, each with the writing module's name in front
//    and the level as Qt's message type; debug lines only when asked for (SetVerboseLog);
//  - the sinks of the operator's copy of the log (the debug panel's DEBUG_MESSAGES text box,
//    which the application installs; a test's capture) only while that copy is shown
//    (debugPanelShown is 1), and there exactly as written: no name, no time stamp, the pieces
//    as they come. What is written while it is hidden is never shown.
#pragma once

#include <QLoggingCategory>
#include <atomic>
#include <cstddef>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcPrbs)

enum class LogLevel { kError, kWarning, kInfo, kDebug };

// One module's voice in the log: a line it writes shows its name on standard error ("spi: ...").
// Each call formats into the shared message buffer (dbgMsg), so it is as long as a line may be.
// Safe from any thread.
class LogModule {
 public:
  constexpr explicit LogModule(const char* name) : name_(name) {}
  void Error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  const char* name() const { return name_; }

 private:
  const char* name_;
};

// ---- sinks ----------------------------------------------------------------------------------
// Qt's logging is always there. A sink gets each piece of text as written (a piece need not end
// a line), with its level and module (empty: none named); it is called under the log's lock,
// so it must not wait for another thread that logs.
enum class LogGate {
  kAlways,     // every piece
  kWhileShown  // the operator's copy: only while debugPanelShown is 1
};
using LogSink = std::function<void(LogLevel level, const char* module, const char* text)>;
// Returns the sink's number for RemoveLogSink.
int AddLogSink(LogGate gate, LogSink sink);
void RemoveLogSink(int id);

// ---- the shared message buffer ------------------------------------------------------------
// Large enough for the longest line any writer formats (a register-dump row, a driver
// version line, a frequency-plan trace).
constexpr std::size_t kDbgMsgSize = 512;

// 1 while PANELDEBUG is shown; gates the operator's copy of the log and the debug panel's poll.
// Atomic: the drift worker reads it.
extern std::atomic<int> debugPanelShown;
extern char dbgMsg[kDbgMsgSize];  // the shared message buffer writers format into

// --verbose: the debug lines reach standard error too (without it, errors, warnings and the
// informative lines do; the operator's copy gets every line whatever this says).
void SetVerboseLog(bool on);

// Back to the values the program starts with (tests call it between cases). Sinks stay.
void ResetLogState();
// Logs dbgMsg at the info level, with no module named. Writers that fill dbgMsg themselves and
// call DbugOut() must be on the user-interface thread.
void DbugOut();
// Formats into dbgMsg and calls DbugOut. Safe from any thread.
void DbugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The format of every logged message: local time to the millisecond, the category, the level
// when it is a warning or an error, the text. The QT_MESSAGE_PATTERN environment variable
// still overrides it.
void InstallLogFormat();
// A failure the operator must learn of even without a terminal (a lost save): logged as an
// error on Qt's logging alone and also sent to the system log (syslog).
void LogSystemError(const char* format, ...) __attribute__((format(printf, 1, 2)));
