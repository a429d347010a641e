// The history's memory after a day: 24 h of simulated time fed at the worst rate the program
// produces (a drift writing the phase every millisecond, the supervisor's lock and connection
// every half second, a staircase step every second, the temperature poll, markers), then the
// store's ring and the process's resident memory compared with the bound the README states.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "history/store.h"

namespace {

// The bound stated in the README: one day of samples at one a second, 56 bytes each.
constexpr double kStatedBoundBytes = 5.0 * 1024 * 1024;

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void BM_HistoryDayOfSamples(benchmark::State& state) {
  const int perSecond = static_cast<int>(state.range(0));  // phase writes a second
  for (auto _ : state) {
    const long before = ResidentBytes();
    history::Store store;
    store.NoteConnected(true);
    const std::size_t ringBytes = store.RingBytes();
    for (int s = 0; s < 86400; ++s) {
      const double t = s;
      for (int k = 0; k < perSecond; ++k) store.NoteDac(0, 0.3 + 0.003 * (k % 1000));
      // Two supervisor ticks a second.
      store.NoteConnected(true);
      store.NoteLock(s % 600 != 0);  // an unlock every ten minutes
      store.NoteFrequency(1.0 + (s % 100) * 0.1);
      store.NoteTemperature(30 + (s / 3600) % 10);
      if (s % 3600 == 0) store.NoteMarker(history::kConfigLoad);
      store.Poll(t);
      store.NoteConnected(true);
      store.NoteLock(true);
      store.Poll(t + 0.5);
    }
    const long grown = ResidentBytes() - before;
    state.counters["samples"] = static_cast<double>(store.Count());
    state.counters["ring_bytes"] = static_cast<double>(ringBytes);
    state.counters["ring_bytes_after"] = static_cast<double>(store.RingBytes());
    state.counters["rss_growth_bytes"] = static_cast<double>(grown);
    state.counters["stated_bound_bytes"] = kStatedBoundBytes;
    if (store.RingBytes() > kStatedBoundBytes || ringBytes != store.RingBytes() ||
        static_cast<double>(grown) > kStatedBoundBytes) {
      state.SkipWithError("the history outgrew its stated bound");
    }
    if (store.Count() > store.Capacity()) state.SkipWithError("more samples than the ring holds");
  }
}
BENCHMARK(BM_HistoryDayOfSamples)->Arg(10)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
