#include "core/log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Errors, warnings and the informative lines by default; the debug lines (the frequency plan
// of every change) only with --verbose or a logging rule (QT_LOGGING_RULES=prbsgen.log.debug=true).
Q_LOGGING_CATEGORY(lcPrbs, "prbsgen.log", QtInfoMsg)

std::atomic<int> debugPanelShown{0};
char dbgMsg[kDbgMsgSize];

namespace {

// A piece longer than this without a line break goes to Qt's logging as it is.
constexpr std::size_t kMaxPending = 4 * kDbgMsgSize;

// Qt's logging takes whole lines, but writers build some lines in pieces (the register dump):
// a line waits here for its end. It goes out with the level and module of its first piece.
struct PendingLine {
  std::string text;
  LogLevel level = LogLevel::kInfo;
  std::string module;
};

struct Sink {
  int id;
  LogGate gate;
  LogSink write;
};

// The drift worker can log a failed closing write while the user-interface thread logs too;
// the shared buffer is formatted and handed to the sinks under this lock. Recursive: a writer
// that fills dbgMsg may call DbugOut under it.
struct LogState {
  std::recursive_mutex mutex;
  PendingLine pending;
  std::vector<Sink> sinks;
  int lastId = 0;
};

LogState& State() {
  static LogState state;
  return state;
}

void QtLine(LogLevel level, const std::string& module, const std::string& line) {
  const std::string text = module.empty() ? line : module + ": " + line;
  switch (level) {
    case LogLevel::kError:
      qCCritical(lcPrbs).noquote() << text.c_str();
      break;
    case LogLevel::kWarning:
      qCWarning(lcPrbs).noquote() << text.c_str();
      break;
    case LogLevel::kInfo:
      qCInfo(lcPrbs).noquote() << text.c_str();
      break;
    case LogLevel::kDebug:
      qCDebug(lcPrbs).noquote() << text.c_str();
      break;
  }
}

// Called under the log's lock.
void QtSink(LogLevel level, const char* module, const char* text) {
  PendingLine& p = State().pending;
  if (p.text.empty()) {
    p.level = level;
    p.module = module;
  }
  p.text += text;
  std::size_t start = 0;
  for (std::size_t end; (end = p.text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) QtLine(p.level, p.module, p.text.substr(start, end - start));
    // What follows the line break is this piece's.
    p.level = level;
    p.module = module;
  }
  p.text.erase(0, start);
  if (p.text.size() > kMaxPending) {
    QtLine(p.level, p.module, p.text);
    p.text.clear();
  }
}

void Write(LogLevel level, const char* module, const char* text) {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  QtSink(level, module, text);
  const bool shown = debugPanelShown.load() == 1;
  for (const Sink& sink : s.sinks) {
    if (sink.gate == LogGate::kAlways || shown) sink.write(level, module, text);
  }
}

void FormatAndWrite(LogLevel level, const char* module, const char* format, va_list args) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  vsnprintf(dbgMsg, kDbgMsgSize, format, args);
  Write(level, module, dbgMsg);
}

}  // namespace

void LogModule::Error(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  FormatAndWrite(LogLevel::kError, name_, format, args);
  va_end(args);
}

void LogModule::Warning(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  FormatAndWrite(LogLevel::kWarning, name_, format, args);
  va_end(args);
}

void LogModule::Info(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  FormatAndWrite(LogLevel::kInfo, name_, format, args);
  va_end(args);
}

void LogModule::Debug(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  FormatAndWrite(LogLevel::kDebug, name_, format, args);
  va_end(args);
}

int AddLogSink(LogGate gate, LogSink sink) {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.sinks.push_back(Sink{++s.lastId, gate, std::move(sink)});
  return s.lastId;
}

void RemoveLogSink(int id) {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  std::erase_if(s.sinks, [id](const Sink& sink) { return sink.id == id; });
}

void SetVerboseLog(bool on) {
  QLoggingCategory::setFilterRules(on ? QStringLiteral("prbsgen.log.debug=true") : QString());
}

void ResetLogState() {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  debugPanelShown = 0;
  dbgMsg[0] = '\0';
  State().pending = PendingLine{};
}

void DbugOut() {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  dbgMsg[kDbgMsgSize - 1] = '\0';
  Write(LogLevel::kInfo, "", dbgMsg);
}

void DbugPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndWrite(LogLevel::kInfo, "", format, args);
  va_end(args);
}

void InstallLogFormat() {
  qSetMessagePattern(
      "%{time yyyy-MM-dd hh:mm:ss.zzz} %{category}: "
      "%{if-warning}warning: %{endif}%{if-critical}error: %{endif}%{message}");
}

void LogSystemError(const char* format, ...) {
  char text[kDbgMsgSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  qCCritical(lcPrbs).noquote() << text;
  openlog("prbsgen", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%s", text);
  closelog();
}
