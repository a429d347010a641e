// Running without a window. The panel model keeps the program's state either way; what the
// view adds (timers ticking, message boxes) is provided here without any display.
#include "app/headless.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir_types.h"

namespace {

struct Tick {
  QTimer* timer = nullptr;
  bool firing = false;
};

std::map<std::pair<int, int>, Tick>* gTicks = nullptr;

// Follows the control's interval and enabling, as they are now.
void Sync(int panel, int control, Tick& t) {
  int enabled = 0;
  double interval = 0;
  GetCtrlAttribute(panel, control, ATTR_ENABLED, &enabled);
  GetCtrlAttribute(panel, control, ATTR_INTERVAL, &interval);
  // As the window's timers do: an interval under a millisecond ticks every millisecond rather
  // than never (a sweep dwell of 0.4 ms would otherwise be accepted and never step).
  const int ms = static_cast<int>(std::lround(std::clamp(interval * 1000, 1.0, 1e9)));
  if (enabled == 0 || !(interval > 0)) {
    t.timer->stop();
  } else if (!t.timer->isActive() || t.timer->interval() != ms) {
    t.timer->start(ms);
  }
}

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

void StartHeadlessTimers() {
  StopHeadlessTimers();
  gTicks = new std::map<std::pair<int, int>, Tick>();
  const int handles[4] = {panelMain, panelDebug, panelHelp, panelMore};
  for (int i = 0; i < kNumCtrlDefs; ++i) {
    const CtrlDef& d = kCtrlDefs[i];
    if (d.kind != Kind::Timer) continue;
    for (int panel : handles) {
      if (PanelResourceId(panel) != d.panelResource) continue;
      Tick& t = (*gTicks)[{panel, d.id}];
      t.timer = new QTimer();
      const int control = d.id;
      QObject::connect(t.timer, &QTimer::timeout, [panel, control] {
        Tick& tick = (*gTicks)[{panel, control}];
        // A callback that waits while processing events must not be entered again by its
        // own timer.
        if (tick.firing) return;
        tick.firing = true;
        FireTimer(panel, control);
        tick.firing = false;
      });
      Sync(panel, control, t);
    }
  }
  // The map is complete before the observer can look into it.
  SetModelObserver([](int panel, int control, ModelChange what) {
    if (what != ModelChange::Attribute || !OnGuiThread() || !gTicks) return;
    auto it = gTicks->find({panel, control});
    if (it != gTicks->end()) Sync(panel, control, it->second);
  });
}

int HeadlessTimerMs(int panel, int control) {
  if (!gTicks) return -1;
  auto it = gTicks->find({panel, control});
  if (it == gTicks->end() || !it->second.timer->isActive()) return -1;
  return it->second.timer->interval();
}

void StopHeadlessTimers() {
  if (!gTicks) return;
  SetModelObserver(nullptr);
  for (auto& [key, t] : *gTicks) delete t.timer;
  delete gTicks;
  gTicks = nullptr;
}

void InstallHeadlessPopups() {
  PopupHandler h;
  h.message = [](const std::string& title, const std::string& message) {
    std::fprintf(stderr, "prbsgen: %s: %s\n", title.c_str(), message.c_str());
  };
  SetPopupHandler(std::move(h));
}
