// The program-wide message log: every diagnostic line goes to the DEBUG_MESSAGES text box of
// the debug panel, and only while that panel is shown.
#pragma once

#include <atomic>
#include <cstddef>

// Large enough for the longest line any writer formats (a register-dump row, a driver
// version line, a frequency-plan trace).
constexpr std::size_t kDbgMsgSize = 512;

// 1 while PANELDEBUG is shown; gates the log and the poll. Atomic: the drift worker reads it.
extern std::atomic<int> debugPanelShown;
extern char dbgMsg[kDbgMsgSize];  // the shared message buffer writers format into

// Back to the values the program starts with (tests call it between cases).
void ResetLogState();
// Appends dbgMsg to DEBUG_MESSAGES when the debug panel is shown; otherwise nothing.
void DbugOut();
// Formats into dbgMsg and calls DbugOut (the usual way to write a line). Safe from any thread;
// writers that fill dbgMsg themselves and call DbugOut() must be on the user-interface thread.
void DbugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
