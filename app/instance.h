// Process-level helpers of start-up: the single-instance guard, the message that brings the
// running instance's window to the front, and the termination signals.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

// The folder that holds this user's lock and socket: $XDG_RUNTIME_DIR when it is a folder of
// this user, else /tmp/prbsgen-UID. Empty, with *error set, when no such folder can be had.
std::string InstanceDir(std::string* error);
// The same choice from a given runtime folder (null for none) and temporary folder.
std::string InstanceDir(const char* runtimeDir, const std::string& tmpDir, std::string* error);

// Makes sure path is a folder that only this user can enter: creates it with mode 0700 when
// missing, and refuses one that is a link, not a folder, owned by another user or open to
// others. Returns false with *error set when refused.
bool EnsurePrivateDir(const std::string& path, std::string* error);

// A kernel lock on one file, held until Release() or the end of the process, however it ends:
// a crashed instance never blocks the next start.
class InstanceLock {
 public:
  enum class Result {
    kTaken,   // this is the only instance
    kHeld,    // another instance holds the lock
    kFailed,  // the lock file cannot be used (a folder, a link, no access): *error says why
  };
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Opens (creating it 0600) and locks path without following a link and without blocking;
  // shared: a lock that other shared holders may hold too, but no exclusive one.
  Result Acquire(const std::string& path, std::string* error, bool shared = false);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The running instance listens on a local socket next to its lock; a later start sends it one
// line asking it to bring its window to the front. The name is a socket path.
// Starts listening; onRaise runs on the user-interface thread for each request. Null (and
// *error set) when the socket cannot be made. Call only while holding the instance lock: a
// stale socket file left by a crashed instance is removed first.
std::unique_ptr<QLocalServer> ListenForRaise(const std::string& socketPath,
                                             std::function<void()> onRaise, std::string* error);
// Asks the instance listening on socketPath to bring its window forward; false when none
// answered within timeoutMs.
bool AskToRaise(const std::string& socketPath, int timeoutMs = 1000);

// Every signal that would otherwise end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR2, SIGALRM, the real-time signals, ...) runs onTerminate() from the event loop (never
// inside the signal handler), once. SIGUSR1 runs onReopen() (the trace file is opened again,
// for log rotation). SIGPIPE and SIGXFSZ are ignored: the failed write is reported instead.
void InstallSignalHandlers(void (*onTerminate)(), void (*onReopen)());
