// The panel library's event loop on Qt, installed behind RunUserInterface, QuitUserInterface
// and ProcessDrawEvents. It needs Qt Core alone, so that a program without windows runs it
// without loading Qt's GUI libraries; a view attached adds its updates through two hooks.
//
// Other threads reach the user-interface thread through plain events posted to one receiver
// object; what they carry (a quit result, the view's queued changes) waits under a mutex. Nothing
// built on another thread is handed over, which keeps the hand-over visible to race checkers.
#include "panel/qt_event_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

#include "panel/panel.h"

namespace {

// The view's two hooks (see SetViewLoopHooks); null without a view.
std::atomic<void (*)()> gFlushView{nullptr};
std::atomic<void (*)()> gSyncView{nullptr};

void FlushView() {
  if (void (*f)() = gFlushView.load()) f();
}

const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::User + 0x5042);
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::User + 0x5043);

// Loops run by RunUserInterface, innermost last; touched on the user-interface thread only.
std::vector<QEventLoop*> gLoops;
// A quit asked for from another thread, or while no loop runs (then the next RunUserInterface
// returns at once).
std::mutex gQuitMu;
bool gQuitPending = false;
int gQuitResult = 0;

bool OnGuiThread(QCoreApplication* app) {
  return app && QThread::currentThread() == app->thread();
}

void QuitNow() {
  int result = 0;
  {
    std::lock_guard lock(gQuitMu);
    if (gLoops.empty()) return;  // stays pending for the next loop
    result = gQuitResult;
    gQuitPending = false;
  }
  gLoops.back()->exit(result);
}

class GuiReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kFlushEvent) {
      FlushView();
      return true;
    }
    if (e->type() == kQuitEvent) {
      QuitNow();
      return true;
    }
    return QObject::event(e);
  }
};

// Made once on the user-interface thread and kept for the program's life: a thread may still
// be posting to it while the view goes away.
std::atomic<GuiReceiver*> gReceiver{nullptr};

}  // namespace

void EnsureGuiReceiver() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!OnGuiThread(app) || gReceiver.load()) return;
  auto* r = new GuiReceiver();
  r->moveToThread(app->thread());
  gReceiver.store(r);
}

bool PostFlushToGui() {
  GuiReceiver* r = gReceiver.load();
  if (!r) return false;
  QCoreApplication::postEvent(r, new QEvent(kFlushEvent));
  return true;
}

namespace {

int QtRunUserInterface() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    static int argc = 1;
    static char name[] = "prbsgen";
    static char* argv[] = {name, nullptr};
    app = new QCoreApplication(argc, argv);  // lives as long as the program
  }
  if (!OnGuiThread(app)) return -1;
  EnsureGuiReceiver();
  {
    std::lock_guard lock(gQuitMu);
    if (gQuitPending) {
      gQuitPending = false;
      return gQuitResult;
    }
  }
  if (void (*sync)() = gSyncView.load()) sync();
  QEventLoop loop;
  {
    std::lock_guard lock(gQuitMu);
    gLoops.push_back(&loop);
  }
  const int result = loop.exec();
  {
    std::lock_guard lock(gQuitMu);
    gLoops.pop_back();
  }
  return result;
}

int QtQuitUserInterface(int result) {
  QCoreApplication* app = QCoreApplication::instance();
  {
    std::lock_guard lock(gQuitMu);
    gQuitPending = true;
    gQuitResult = result;
  }
  if (OnGuiThread(app)) {
    QuitNow();
  } else if (GuiReceiver* r = gReceiver.load()) {
    QCoreApplication::postEvent(r, new QEvent(kQuitEvent));
  }
  return 0;
}

int QtProcessDrawEvents() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!OnGuiThread(app)) return 0;
  // Model changes waiting to be shown first, then the repaints they asked for. Nothing else
  // runs: no timer, no operator input, no queued call.
  FlushView();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  return 0;
}

}  // namespace

void InstallQtEventLoop() {
  SetEventLoop({QtRunUserInterface, QtQuitUserInterface, QtProcessDrawEvents});
}

void SetViewLoopHooks(void (*flush)(), void (*sync)()) {
  gFlushView.store(flush);
  gSyncView.store(sync);
}
