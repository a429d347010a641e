// The phase drift: a worker on the thread pool swings one phase-shift DAC channel in a
// triangle around the value set on the main panel, seven samples per bus burst.
//
// At most one worker runs at a time. Switching the drift off only clears the running flag; the
// worker finishes the step under way, restores its channel and returns. Switching it on again
// first waits for such a winding-down worker (it needs at most one step and one DAC write),
// so that two workers never share the drift state and the old worker's closing write cannot
// land in the middle of the new swing.
#include "signal/drift.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "core/log.h"
#include "core/runtime.h"
#include "core/shared_value.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/typed_ctrl.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "spi/max5715.h"
#include "usb/connection.h"

namespace {

// The drift's state: written by the More panel's callback on the user-interface thread, read
// by the worker on its pool thread.
struct DriftState {
  SharedValue<int> running{0};
  SharedValue<int> target{0};
  SharedValue<float> step{0.0f};
  SharedValue<int> steps{1};
  SharedValue<int> threadId{-1};    // -1 at load; <= 0: none ever started
  SharedValue<unsigned> bursts{0};  // bursts sent by drift workers since program start
};
DriftState drift;

}  // namespace

void ResetDriftState() {
  drift = {};
}

bool DriftRunning() {
  return drift.running.load() != 0;
}
unsigned DriftBursts() {
  return drift.bursts.load();
}
int DriftWorkerId() {
  return drift.threadId.load();
}
DriftSettings CurrentDriftSettings() {
  return {drift.target.load(), drift.step.load(), drift.steps.load()};
}

int RunDriftHere() {
  drift.running = 1;
  return Drift(nullptr);
}

namespace {

constexpr int kBurst = 7;          // samples per bus transaction
constexpr float kMinVolts = 0.3f;  // the range of the phase-shift controls
constexpr float kMaxVolts = 3.3f;
constexpr int kWindDownWaitMs = 1000;  // bound for a previous worker to finish its step

// Target 0 drifts "PRBS" around PHASE_SHIFT, target 1 "PRBSd" around PHASE_SHIFT_DEL.
constexpr int driftTargetCtrl[2] = {PANELMAIN_PHASE_SHIFT, PANELMAIN_PHASE_SHIFT_DEL};
// The DAC channel each target drives.
constexpr int driftChannel[2] = {max5715::kChPhaseShift, max5715::kChPhaseShiftDelayed};

// The ring only offers 0 and 1; anything else is treated as 0 rather than read past the table.
int TargetIndex(int target) {
  return target == 1 ? 1 : 0;
}

// Waits for the last scheduled worker, if any. True when none is left running.
bool WaitForWorker(int timeoutMs, int options) {
  const int id = drift.threadId.load();
  if (id <= 0) return true;
  CmtWaitForThreadPoolFunctionCompletionEx(DEFAULT_THREAD_POOL_HANDLE, id, options, timeoutMs);
  return !ThreadPoolFunctionRunning(id);
}

void StartDrift() {
  // A worker that saw the drift switched off may still be finishing its last step.
  if (!WaitForWorker(kWindDownWaitMs, 0)) {
    // It is stuck in the driver: do not add a second worker, and show the drift as off.
    drift.running = 0;
    SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, 0);
    return;
  }
  drift.running = 1;
  int id = 0;
  if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, Drift, nullptr, &id) < 0) {
    drift.running = 0;
    SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, 0);
    return;
  }
  drift.threadId = id;
}

// The board is gone (unplugged, or closed by the supervisor): sending bursts into nothing would
// only spin a processor and fill the trace. The worker sleeps until the next bring-up, which
// writes the panels to the board again, or until the drift is switched off.
void WaitForTheBoard(unsigned generation) {
  DbugPrintf("Phase drift waits for the board\n");
  WaitForBoard(generation, [] { return drift.running.load() == 0; });
  if (drift.running.load() != 0) DbugPrintf("Phase drift goes on\n");
}

}  // namespace

int CB_DRIFT(int panel, int control, int event, void* /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/) {
  if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
  switch (control) {
    case PANELMORE_PRBS_DRIFT: {
      int on = 0;
      int target = 0;
      float step = 0;
      int steps = 1;
      GetCtrlVal(panel, PANELMORE_PRBS_DRIFT, &on);
      GetCtrl<PANELMORE, PANELMORE_DRIFT_TARGET>(&target);
      GetCtrl<PANELMORE, PANELMORE_DRIFT_VALUE>(&step);
      GetCtrl<PANELMORE, PANELMORE_DRIFT_STEPS>(&steps);
      drift.target = target;
      drift.step = step;
      drift.steps = steps;
      if (on == 0) {
        drift.running = 0;
        WakeBoardWaiters();
      } else if (drift.running.load() == 0) {
        StartDrift();
      }
      // Already running (a repeated "on" notification): the worker picks up the new values.
      break;
    }
    case PANELMORE_DRIFT_TARGET: {
      int target = 0;
      GetCtrlVal(panel, control, &target);
      drift.target = target;
      break;
    }
    case PANELMORE_DRIFT_VALUE: {
      float step = 0;
      GetCtrlVal(panel, control, &step);
      drift.step = step;
      break;
    }
    case PANELMORE_DRIFT_STEPS: {
      int steps = 1;
      GetCtrlVal(panel, control, &steps);
      drift.steps = steps;
      break;
    }
    default:
      break;
  }
  return 0;
}

int Drift(void* /*data*/) {
  // The worker must not run without its sample buffer.
  std::unique_ptr<float[]> samples(new (std::nothrow) float[kBurst]);
  if (!samples) return 0;

  int offset = 0;
  int direction = 1;
  int n = 1;  // position in the current burst, 1..7 (kept small so it never overflows)
  int target = TargetIndex(drift.target.load());
  while (drift.running.load() != 0) {
    // The operator chose the other output: the channel left behind goes back to its control's
    // value, and the samples gathered around its centre are not sent to the new channel.
    if (const int now = TargetIndex(drift.target.load()); now != target) {
      CB_DAC(panelMain, driftTargetCtrl[target], EVENT_COMMIT, nullptr, 0, 0);
      target = now;
      n = 1;
    }
    float centre = 0;
    GetCtrlVal(panelMain, driftTargetCtrl[target], &centre);

    // Triangle between -steps and +steps, turning at each end.
    const int steps = drift.steps.load();
    offset += direction;
    if (std::abs(offset) >= std::abs(steps)) {
      offset = direction * steps;
      direction = -direction;
    }

    float s = centre + static_cast<float>(offset) * drift.step.load();
    if (s > kMaxVolts) {
      s = kMaxVolts;
    } else if (s < kMinVolts) {
      s = kMinVolts;
    }
    samples[n - 1] = s;

    // One bus transaction per seven steps; the bus lock is fair, so user-interface transfers
    // get their turn between two bursts.
    if (n == kBurst) {
      const unsigned generation = BoardGeneration();
      if (dac_write_F(driftChannel[target], samples.get(), kBurst)) {
        ++drift.bursts;
      } else {
        WaitForTheBoard(generation);
      }
      n = 1;
    } else {
      ++n;
    }
  }
  samples.reset();

  // Put the channel back to its control's own value.
  CB_DAC(panelMain, driftTargetCtrl[target], EVENT_COMMIT, nullptr, 0, 0);
  return 0;
}

bool StopDriftAndWait(int timeoutMs) {
  drift.running = 0;
  WakeBoardWaiters();
  // No events are processed during this wait: the worker never needs the user-interface
  // thread, and a queued click must not start a new worker while the program is leaving.
  return WaitForWorker(timeoutMs, 0);
}
