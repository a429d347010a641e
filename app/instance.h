// Process-level helpers of start-up: command-line options, the single-instance lock and the
// termination signals.
#pragma once

#include <string>

struct Options {
  bool simulate = false;
  char variant = 'C';  // simulated board variant
  std::string trace;   // transfer trace file, empty for none
};

// Parses argv. Returns 0 and fills opts, or prints a one-line usage to stderr and returns 2.
int ParseOptions(int argc, char** argv, Options* opts);

// Takes the per-user single-instance lock. Returns true when this is the only instance.
// The lock is released by the kernel when the process ends, however it ends, so a crashed
// instance never blocks the next start. lockPath overrides the lock file (tests).
bool AcquireInstanceLock(const std::string& lockPath = "");
void ReleaseInstanceLock();
std::string InstanceLockPath();

// SIGINT and SIGTERM run onSignal() from the event loop (never inside the signal handler).
void InstallTerminationHandler(void (*onSignal)());
