#include "panel/log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"

Q_LOGGING_CATEGORY(lcPrbs, "prbsgen.log")

std::atomic<int> debugPanelShown{0};
char dbgMsg[kDbgMsgSize];

void ResetLogState() {
  debugPanelShown = 0;
  dbgMsg[0] = '\0';
}

namespace {
// The drift worker can log a failed closing write while the user-interface thread logs too;
// the shared buffer is formatted and appended under this lock.
std::recursive_mutex& LogMutex() {
  static std::recursive_mutex m;
  return m;
}

// Writers build some lines in pieces (the register dump); a message goes out per whole line.
std::string& PendingLine() {
  static std::string pending;
  return pending;
}

// A piece longer than this without a line break goes out as it is.
constexpr std::size_t kMaxPending = 4 * kDbgMsgSize;

void LogLines(const char* text) {
  std::string& pending = PendingLine();
  pending += text;
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) qCInfo(lcPrbs).noquote() << pending.substr(start, end - start).c_str();
  }
  pending.erase(0, start);
  if (pending.size() > kMaxPending) {
    qCInfo(lcPrbs).noquote() << pending.c_str();
    pending.clear();
  }
}
}  // namespace

void DbugOut() {
  std::lock_guard<std::recursive_mutex> lock(LogMutex());
  dbgMsg[kDbgMsgSize - 1] = '\0';
  LogLines(dbgMsg);
  if (debugPanelShown.load() != 1 || panelDebug <= 0) return;
  SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_MESSAGES, dbgMsg);
}

void DbugPrintf(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> lock(LogMutex());
  va_list args;
  va_start(args, format);
  vsnprintf(dbgMsg, kDbgMsgSize, format, args);
  va_end(args);
  DbugOut();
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
