// How much a simulated board remembers of its traffic (the transfer and frame logs, and what
// each chip model received). A program running on the simulated board for days must need no
// more memory than in its first minute, so by default each record keeps only its latest
// entries; tests that read a whole session back ask for everything to be kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace sim {

// Entries a record keeps at least; it drops its oldest ones once it holds twice as many, so
// that dropping costs little per entry.
constexpr std::size_t kHistoryWindow = 4096;

inline std::atomic<bool>& FullHistoryFlag() {
  static std::atomic<bool> full{false};
  return full;
}

// For the whole process: true keeps every entry of every record (until it is cleared).
inline void KeepFullHistory(bool all) {
  FullHistoryFlag() = all;
}
inline bool FullHistory() {
  return FullHistoryFlag().load(std::memory_order_relaxed);
}

// Appends an entry, then drops the oldest beyond the window unless everything is kept.
template <typename T, typename E>
void Record(std::vector<T>* record, E&& entry) {
  record->push_back(static_cast<E&&>(entry));
  if (!FullHistory() && record->size() >= 2 * kHistoryWindow) {
    record->erase(record->begin(), record->end() - kHistoryWindow);
  }
}

}  // namespace sim
