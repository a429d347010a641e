#include "panel/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"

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
}  // namespace

void DbugOut() {
  std::lock_guard<std::recursive_mutex> lock(LogMutex());
  if (debugPanelShown.load() != 1 || panelDebug <= 0) return;
  dbgMsg[kDbgMsgSize - 1] = '\0';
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
