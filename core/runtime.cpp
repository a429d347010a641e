/*
 * Provides a switchable clock, fair locks known by number and functions run on threads of their
 * own. Delay and Timer share one virtual time, so code that waits and then measures sees the same
 * clock in both modes. A lock or a function is named by a positive integer, and an unknown one
 * gives an error instead of undefined behaviour. A finished function stays registered until
 * somebody waits for it, and that wait joins its thread.
 */
#include "core/runtime.h"

#include <QCoreApplication>
#include <QThread>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;
// A steady clock, so setting the system time does not move Timer().
const SteadyClock::time_point gStart = SteadyClock::now();

std::atomic<bool> gVirtual{false};
// Virtual time in nanoseconds, so that several threads can advance it without a lock.
std::atomic<long long> gVirtualNs{0};
// Sum of the delays asked for, not of the time really slept.
std::atomic<long long> gDelayedNs{0};

long long ToNs(double seconds) {
  return std::llround(seconds * 1e9);
}

}  // namespace

// ---- clock ---------------------------------------------------------------------------------

void Delay(double seconds) {
  if (seconds <= 0) return;
  gDelayedNs += ToNs(seconds);
  if (gVirtual.load()) {
    gVirtualNs += ToNs(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(ToNs(seconds)));
}

double Timer() {
  if (gVirtual.load()) return static_cast<double>(gVirtualNs.load()) * 1e-9;
  return std::chrono::duration<double>(SteadyClock::now() - gStart).count();
}

// Virtual time restarts at 0 in both directions, so Timer() readings from before and after a
// switch must not be compared.
void UseVirtualClock(bool on) {
  gVirtual = on;
  gVirtualNs = 0;
}

bool VirtualClockInUse() {
  return gVirtual.load();
}

// Moves Timer() without adding to DelayedSeconds(), as no Delay() was asked for.
void AdvanceVirtualClock(double seconds) {
  gVirtualNs += ToNs(seconds);
}

double DelayedSeconds() {
  return static_cast<double>(gDelayedNs.load()) * 1e-9;
}

void ResetDelayedSeconds() {
  gDelayedNs = 0;
}

// ---- thread locks ---------------------------------------------------------------------------
// A ticket lock: waiters are served in arrival order, so a thread that takes the lock in a
// tight loop (the drift worker) cannot starve another (the user-interface thread).

namespace {

// The lock belongs to the ticket equal to serving. The first caller draws 0 and enters at once,
// the second draws 1 and waits until a release raises serving from 0 to 1. inUse is false between
// that release and the moment the next thread wakes.
struct FairLock {
  std::mutex m;
  std::condition_variable cv;
  unsigned long long nextTicket = 0;
  unsigned long long serving = 0;
  bool inUse = false;
};

constexpr int kMaxLocks = 32;
std::array<FairLock, kMaxLocks> gLocks;
std::atomic<int> gLockCount{0};

// Handles count from 1, so handle 1 is gLocks[0] and 0 is never valid.
FairLock* LockFor(int handle) {
  if (handle < 1 || handle > gLockCount.load()) return nullptr;
  return &gLocks[handle - 1];
}

}  // namespace

int CmtNewLock(const char* /*name*/, int /*options*/, int* lockHandle) {
  // The atomic increment gives concurrent callers different handles without a mutex; a call beyond
  // the 32nd slot takes its increment back.
  int n = gLockCount.fetch_add(1) + 1;
  if (n > kMaxLocks) {
    gLockCount.fetch_sub(1);
    return -1;
  }
  if (lockHandle) *lockHandle = n;
  return 0;
}

// Not recursive: a holder that calls this again draws a later ticket and waits for its own
// release.
int CmtGetLock(int lockHandle) {
  FairLock* l = LockFor(lockHandle);
  if (!l) return -1;
  std::unique_lock<std::mutex> g(l->m);
  unsigned long long ticket = l->nextTicket++;
  l->cv.wait(g, [&] { return l->serving == ticket; });
  l->inUse = true;
  return 0;
}

int CmtReleaseLock(int lockHandle) {
  FairLock* l = LockFor(lockHandle);
  if (!l) return -1;
  {
    std::lock_guard<std::mutex> g(l->m);
    // Without this check a surplus release would move serving past a ticket not yet drawn or not
    // yet woken, and that thread would wait forever.
    if (!l->inUse) return -1;
    l->inUse = false;
    ++l->serving;
  }
  // All waiters share one condition variable, and notify_one could wake a thread whose turn has
  // not come.
  l->cv.notify_all();
  return 0;
}

int CmtLockWaiters(int lockHandle) {
  FairLock* l = LockFor(lockHandle);
  if (!l) return -1;
  std::lock_guard<std::mutex> g(l->m);
  // Tickets not yet served include the holder's. With one holder and two waiters this is 3 - 0 - 1
  // = 2; just after the release it is 3 - 1 - 0 = 2.
  return static_cast<int>(l->nextTicket - l->serving) - (l->inUse ? 1 : 0);
}

// Only checks the handle: the slot is not reused and still counts towards kMaxLocks.
int CmtDiscardLock(int lockHandle) {
  return LockFor(lockHandle) ? 0 : -1;
}

// ---- thread pool ------------------------------------------------------------------------------

namespace {

struct PoolTask {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;
};

std::mutex gPoolMutex;
std::map<int, std::shared_ptr<PoolTask>> gTasks;
int gNextTaskId = 1;

// Returns shared ownership, so the task outlives its removal from the map while a caller still
// uses it.
std::shared_ptr<PoolTask> FindTask(int id) {
  std::lock_guard<std::mutex> g(gPoolMutex);
  auto it = gTasks.find(id);
  return it == gTasks.end() ? nullptr : it->second;
}

}  // namespace

int CmtScheduleThreadPoolFunction(int /*poolHandle*/, ThreadFunctionPtr fn, void* data,
                                  int* threadFunctionId) {
  if (!fn) return -1;
  auto task = std::make_shared<PoolTask>();
  int id;
  {
    std::lock_guard<std::mutex> g(gPoolMutex);
    id = gNextTaskId++;
    gTasks[id] = task;
  }
  if (threadFunctionId) *threadFunctionId = id;
  // The thread holds its own reference to the task, but data stays the caller's and must live
  // until fn returns.
  task->thread = std::thread([task, fn, data] {
    fn(data);
    {
      std::lock_guard<std::mutex> g(task->m);
      task->done = true;
    }
    task->cv.notify_all();
  });
  return 0;
}

int CmtWaitForThreadPoolFunctionCompletionEx(int /*poolHandle*/, int threadFunctionId, int options,
                                             int timeoutMs) {
  std::shared_ptr<PoolTask> task = FindTask(threadFunctionId);
  if (!task) return -1;
  // The wait is for a real thread, so it runs on the real clock even under a virtual one.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  // Only the thread that owns the application object processes events here; any other one just
  // waits.
  const bool processEvents = (options & OPT_TP_PROCESS_EVENTS_WHILE_WAITING) &&
                             QCoreApplication::instance() &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
  std::unique_lock<std::mutex> g(task->m);
  while (!task->done) {
    // done is tested first, so a timeout of 0 serves as a query: 0 if finished, -2 if still
    // running. After -2 the task stays registered and can be waited for again.
    if (timeoutMs >= 0 && SteadyClock::now() >= deadline) return -2;
    if (processEvents) {
      // An event handler may ask about this same task, and the worker needs the mutex to set done.
      g.unlock();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      g.lock();
      // The worker's notification may have come while the mutex was free; the short wait limits
      // that delay to 2 ms before done is read again.
      task->cv.wait_for(g, std::chrono::milliseconds(2));
    } else {
      task->cv.wait_for(g, std::chrono::milliseconds(20));
    }
  }
  g.unlock();
  std::lock_guard<std::mutex> pg(gPoolMutex);
  // fn has returned and the worker never takes gPoolMutex, so joining under it cannot deadlock. A
  // second waiter on the same task finds the thread no longer joinable.
  if (task->thread.joinable()) task->thread.join();
  gTasks.erase(threadFunctionId);
  return 0;
}

bool ThreadPoolFunctionRunning(int threadFunctionId) {
  std::shared_ptr<PoolTask> task = FindTask(threadFunctionId);
  if (!task) return false;
  std::lock_guard<std::mutex> g(task->m);
  return !task->done;
}

namespace {
// Threads still running at exit are detached so that leaving main never aborts the process.
struct PoolReaper {
  // Statics of one source file are destroyed in reverse order, so the map and its mutex still
  // exist here. Destroying a joinable std::thread would call std::terminate.
  ~PoolReaper() {
    std::lock_guard<std::mutex> g(gPoolMutex);
    for (auto& [id, task] : gTasks) {
      if (task->thread.joinable()) task->thread.detach();
    }
  }
} gReaper;
}  // namespace
