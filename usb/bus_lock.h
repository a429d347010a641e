// The bus lock: one transaction on the device at a time, whichever thread sends it (the
// user-interface thread, the drift worker). It is held only through the guard below, so that
// no return or exception path can leave it taken.
#pragma once

#include "core/runtime.h"

extern int busLock;  // serialises every transaction on the device; created first in main

// Holds the bus lock from construction to destruction, or until Release(). The lock is fair
// (first come, first served) and not recursive: a holder must not take it again.
class BusLockGuard {
 public:
  BusLockGuard() { CmtGetLock(busLock); }
  ~BusLockGuard() { Release(); }
  BusLockGuard(const BusLockGuard&) = delete;
  BusLockGuard& operator=(const BusLockGuard&) = delete;

  // Lets the lock go before the end of the scope (what follows needs no bus).
  void Release() {
    if (!held_) return;
    held_ = false;
    CmtReleaseLock(busLock);
  }

 private:
  bool held_ = true;
};
