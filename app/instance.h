// Process-level helpers of start-up: the single-instance guard, the message that brings the
// running instance's window to the front, and the termination signals.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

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
// line asking it to bring its window to the front, and the running instance hangs up once it
// has acted on it.
//
// The listening end: accepts and reads on the user-interface thread's event loop, never
// waiting for a client. A connection is served until it sends one line (at most
// kMaxLineBytes), hangs up, or is dropped: when it has been silent for kClientIdleSeconds
// (by Timer(), looked at whenever a connection arrives) or when kMaxClients others wait and
// it is the oldest. Closing (the destructor) hangs up on everyone and removes the socket file.
class RaiseListener {
 public:
  static constexpr int kMaxClients = 8;
  static constexpr size_t kMaxLineBytes = 64;
  static constexpr double kClientIdleSeconds = 5.0;

  ~RaiseListener();
  RaiseListener(const RaiseListener&) = delete;
  RaiseListener& operator=(const RaiseListener&) = delete;

  // Connections accepted and not yet finished or dropped.
  int clients() const;

 private:
  friend std::unique_ptr<RaiseListener> ListenForRaise(const std::string&, std::function<void()>,
                                                       std::string*);
  struct Client;
  RaiseListener(int fd, std::string path, std::function<void()> onRaise);
  void AcceptAll();
  void Read(Client* c);
  void Drop(Client* c);
  Client* FreeSlot();

  int fd_;
  std::string path_;
  unsigned long long inode_ = 0, device_ = 0;  // the socket file this listener made
  unsigned long long accepted_ = 0;
  std::function<void()> onRaise_;
  std::unique_ptr<QSocketNotifier> acceptNotifier_;
  std::vector<std::unique_ptr<Client>> slots_;
};

// Starts listening on socketPath (a socket file created 0600, whatever the umask); onRaise runs
// on the user-interface thread for each request. Null (and *error set) when the socket cannot
// be made, a path too long for a local socket's name included. Call only while holding the
// instance lock: a stale socket file left by a crashed instance is removed first.
std::unique_ptr<RaiseListener> ListenForRaise(const std::string& socketPath,
                                              std::function<void()> onRaise, std::string* error);
// Asks the instance listening on socketPath to bring its window forward: connects, sends the
// request and waits until that instance hangs up. False when nobody listens there, or when
// the whole exchange did not finish within timeoutMs.
bool AskToRaise(const std::string& socketPath, int timeoutMs = 1000);

// Every signal that would otherwise end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR2, SIGALRM, the real-time signals, ...) runs onTerminate() from the event loop (never
// inside the signal handler), once. SIGUSR1 runs onReopen() (the trace file is opened again,
// for log rotation). SIGPIPE and SIGXFSZ are ignored: the failed write is reported instead.
void InstallSignalHandlers(void (*onTerminate)(), void (*onReopen)());
