// The run-time services the program leans on besides the panels: the one clock behind every
// fixed wait, thread locks, and the thread pool of the drift worker.
//
// Every fixed wait of the program goes through Delay(), and every time measurement through
// Timer(). Tests switch to a virtual clock: Delay() then advances virtual time at once instead
// of sleeping, so no test sleeps, and the spacing of bus frames can be checked from Timer()
// stamps.
#pragma once

// ---- clock ---------------------------------------------------------------------------------
void Delay(double seconds);
double Timer();                 // seconds since an arbitrary start
void UseVirtualClock(bool on);  // on: Delay advances virtual time; Timer reads it (starts at 0)
bool VirtualClockInUse();
void AdvanceVirtualClock(double seconds);
// Seconds spent in Delay() since the last reset (real or virtual), for benchmarks that must
// leave the mandated waits out of a CPU figure.
double DelayedSeconds();
void ResetDelayedSeconds();

// ---- thread locks ---------------------------------------------------------------------------
int CmtNewLock(const char* name, int options, int* lockHandle);  // 0 on success
int CmtGetLock(int lockHandle);                                  // blocking
int CmtReleaseLock(int lockHandle);
int CmtDiscardLock(int lockHandle);
// Threads queued for the lock behind its holder (-1: no such lock). For diagnostics and for
// tests that must know another thread is waiting before they let the holder go on.
int CmtLockWaiters(int lockHandle);

// ---- thread pool ------------------------------------------------------------------------------
using ThreadFunctionPtr = int (*)(void* data);
constexpr int DEFAULT_THREAD_POOL_HANDLE = 1;
enum { OPT_TP_PROCESS_EVENTS_WHILE_WAITING = 1 };
// Runs fn(data) on a pool thread; *threadFunctionId receives an identifier > 0.
int CmtScheduleThreadPoolFunction(int poolHandle, ThreadFunctionPtr fn, void* data,
                                  int* threadFunctionId);
// Waits for the function to return, at most timeoutMs milliseconds (-1: no limit). With
// OPT_TP_PROCESS_EVENTS_WHILE_WAITING user-interface events are processed meanwhile.
// Returns 0 when it finished, a negative value on time-out or an unknown identifier.
int CmtWaitForThreadPoolFunctionCompletionEx(int poolHandle, int threadFunctionId, int options,
                                             int timeoutMs);
// True while the function has not returned yet.
bool ThreadPoolFunctionRunning(int threadFunctionId);
