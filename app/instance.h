// Process-level helpers of start-up: command-line options, the single-instance lock and the
// termination signals.
#pragma once

#include <string>

struct Options {
  bool simulate = false;
  char variant = 'C';       // simulated board variant
  std::string trace;        // transfer trace file, empty for none
  bool headless = false;    // no window and no display
  bool scpi = false;        // the remote-control port
  std::string scpiAddress;  // ADDR:PORT given as --scpi=ADDR:PORT; empty: 127.0.0.1:5025
  std::string serial;       // drive only the board with this serial number; empty: any
};

// Parses argv. Returns 0 and fills opts, or prints a one-line usage to stderr and returns 2.
int ParseOptions(int argc, char** argv, Options* opts);

// Takes the per-user single-instance lock. Returns true when this is the only instance.
// The lock is released by the kernel when the process ends, however it ends, so a crashed
// instance never blocks the next start. lockPath overrides the lock file (tests).
// With a serial number, the lock is that board's: instances for different boards run side by
// side, while an instance for any board excludes them all (it takes the common lock whole, the
// others share it).
bool AcquireInstanceLock(const std::string& lockPath = "", const std::string& serial = "");
void ReleaseInstanceLock();
std::string InstanceLockPath();

// SIGINT, SIGTERM and SIGHUP run onSignal() from the event loop (never inside the signal
// handler), once; SIGPIPE is ignored.
void InstallTerminationHandler(void (*onSignal)());
