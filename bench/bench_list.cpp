// The list mode's speed: a 100-point list with dwell 0 on the simulated board with the USB
// timing of high-speed USB, run by the program's own timer on a Qt event loop (as the headless
// program runs it), against its floor measured in the same run: for the same points, the
// frequency change (its mandated waits and bus transfers) and one lock read, called back to
// back. Reports steps per second of both, their ratio (goal: within 1.05), and the jitter of
// the dwell's start (the spread of the time from one dwell's start to the next, every step
// doing the same work), on the real clock and on the virtual one (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <vector>

#include "app/headless.h"
#include "bench_board.h"
#include "clock/list.h"
#include "clock/plan.h"
#include "core/runtime.h"
#include "spi/lmx2820.h"

namespace {

constexpr int kPoints = 100;

// Points that all take the same path through the plan (the VCO straight to the output, no
// doubler), so that every step puts the same number of transfers on the bus.
std::vector<double> Points() {
  std::vector<double> ghz;
  for (int i = 0; i < kPoints; ++i) ghz.push_back(6.0 + 0.04 * i);
  return ghz;
}

// The time from one dwell's start to the next, in s, for every step after the first.
std::vector<double> DwellStartGaps() {
  const std::vector<list::Record>& r = list::Records();
  std::vector<double> gaps;
  for (std::size_t k = 1; k < r.size(); ++k) gaps.push_back(r[k].dwellStart - r[k - 1].dwellStart);
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

// Their spread: the largest less the smallest.
double DwellStartJitter() {
  const std::vector<double> g = DwellStartGaps();
  return g.empty() ? 0 : g.back() - g.front();
}

// The 90th percentile less the median: the spread of most steps, without the few that a
// supervisor tick shares its turn with.
double DwellStartJitterP90() {
  const std::vector<double> g = DwellStartGaps();
  return g.empty() ? 0 : g[g.size() * 9 / 10] - g[g.size() / 2];
}

bool AllLocked() {
  const std::vector<list::Record>& r = list::Records();
  return r.size() == kPoints &&
         std::all_of(r.begin(), r.end(), [](const list::Record& x) { return x.locked; });
}

void StartList() {
  list::ResetListState();
  list::SetFrequencies(Points());
  list::SetDwells({0});
  list::SetMode(list::Mode::List);
  list::Start();
}

void BM_ListStepsAgainstFloor(benchmark::State& state) {
  BenchBoard bench;
  if (!bench.ok()) {
    state.SkipWithError("no simulated board");
    return;
  }
  bench.board().SetUsbTiming(true);
  UseVirtualClock(false);
  // The supervisor brings the board up first, as in the running program; its ticks go on
  // during the run (a lock and temperature poll every half second), as they do there.
  for (int i = 0; i < 3; ++i) FireTimer(panelMain, PANELMAIN_TIMER);
  StartHeadlessTimers();
  double listSeconds = 0, floorSeconds = 0, jitter = 0, jitter90 = 0;
  bool locked = true;
  for (auto _ : state) {
    // The floor: what every step must do, back to back.
    const std::vector<double> points = Points();
    double t0 = Timer();
    for (double f : points) {
      SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, f);
      setFrequency(f);
      benchmark::DoNotOptimize(pll_locked());
    }
    floorSeconds += Timer() - t0;

    // The list, on the event loop.
    t0 = Timer();
    StartList();
    QEventLoop loop;
    while (list::Busy()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    listSeconds += Timer() - t0;
    jitter = std::max(jitter, DwellStartJitter());
    jitter90 = std::max(jitter90, DwellStartJitterP90());
    locked = locked && AllLocked();
    bench.ClearLogs();
  }
  StopHeadlessTimers();
  const double runs = static_cast<double>(state.iterations());
  state.counters["list_steps_per_s"] = kPoints * runs / listSeconds;
  state.counters["floor_steps_per_s"] = kPoints * runs / floorSeconds;
  state.counters["ratio"] = listSeconds / floorSeconds;
  state.counters["dwell_start_jitter_ms"] = jitter * 1e3;
  state.counters["jitter_p90_ms"] = jitter90 * 1e3;
  state.counters["all_locked"] = locked ? 1 : 0;
}
BENCHMARK(BM_ListStepsAgainstFloor)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// The same list on the virtual clock (the USB timing spent there too), its ticks as the
// timer's intervals would come: the dwell's start depends on nothing but the work of a step.
void BM_ListDwellStartJitterVirtual(benchmark::State& state) {
  BenchBoard bench;
  if (!bench.ok()) {
    state.SkipWithError("no simulated board");
    return;
  }
  bench.board().SetUsbTiming(true);
  double jitter = 0, perStep = 0;
  for (auto _ : state) {
    const double t0 = Timer();
    StartList();
    while (list::Busy()) {
      double interval = 0;
      GetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_INTERVAL, &interval);
      // The timers tick at most every millisecond.
      AdvanceVirtualClock(std::max(interval, 1e-3));
      FireTimer(panelMore, PANELMORE_LIST_TIMER);
    }
    perStep = (Timer() - t0) / kPoints;
    jitter = std::max(jitter, DwellStartJitter());
    bench.ClearLogs();
  }
  state.counters["dwell_start_jitter_ms"] = jitter * 1e3;
  state.counters["virtual_ms_per_step"] = perStep * 1e3;
}
BENCHMARK(BM_ListDwellStartJitterVirtual)->Iterations(3);

}  // namespace
