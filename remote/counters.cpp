/*
 * Keeps four independent atomic totals and a mutex-guarded list of line counts per interface, all
 * living as long as the process. The dispatcher counts a line before running it and notifies the
 * observer afterwards, so an observer reading the list finds that line included. Resetting clears
 * the numbers but leaves the observer installed.
 */
#include "remote/counters.h"

#include <atomic>
#include <mutex>

namespace counters {
namespace {

// Relaxed ordering is enough because no total publishes other data; increments are still never
// lost.
std::atomic<std::uint64_t> gUnlocks{0};
std::atomic<std::uint64_t> gBringUps{0};
std::atomic<std::uint64_t> gDisconnects{0};
std::atomic<std::uint64_t> gRemoteErrors{0};
// A handful of interfaces at most: a short list under a lock is all it takes.
std::mutex gLinesMutex;
// Names stay unique because the search and the append in CountRemoteLine share one hold of the
// mutex.
std::vector<std::pair<std::string, std::uint64_t>> gLines;
std::function<void()> gObserver;

}  // namespace

void CountUnlock() {
  gUnlocks.fetch_add(1, std::memory_order_relaxed);
}
void CountBringUp() {
  gBringUps.fetch_add(1, std::memory_order_relaxed);
}
void CountDisconnect() {
  gDisconnects.fetch_add(1, std::memory_order_relaxed);
}
void CountRemoteError() {
  gRemoteErrors.fetch_add(1, std::memory_order_relaxed);
}

void CountRemoteLine(const std::string& interfaceName) {
  std::lock_guard<std::mutex> hold(gLinesMutex);
  for (auto& [name, count] : gLines) {
    if (name == interfaceName) {
      ++count;
      return;
    }
  }
  gLines.emplace_back(interfaceName, 1);
}

std::uint64_t Unlocks() {
  return gUnlocks.load(std::memory_order_relaxed);
}
std::uint64_t BringUps() {
  return gBringUps.load(std::memory_order_relaxed);
}
std::uint64_t Disconnects() {
  return gDisconnects.load(std::memory_order_relaxed);
}
std::uint64_t RemoteErrors() {
  return gRemoteErrors.load(std::memory_order_relaxed);
}

std::vector<std::pair<std::string, std::uint64_t>> RemoteLines() {
  std::lock_guard<std::mutex> hold(gLinesMutex);
  // The copy is made before the lock is released, so the caller iterates its own snapshot.
  return gLines;
}

void SetRemoteLineObserver(std::function<void()> observer) {
  gObserver = std::move(observer);
}

void NotifyRemoteLine() {
  // Calling an empty std::function would throw std::bad_function_call.
  if (gObserver) gObserver();
}

void ResetCounters() {
  gUnlocks = 0;
  gBringUps = 0;
  gDisconnects = 0;
  gRemoteErrors = 0;
  std::lock_guard<std::mutex> hold(gLinesMutex);
  gLines.clear();
}

}  // namespace counters
