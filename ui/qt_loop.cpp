// The panel library's event loop on Qt: RunUserInterface, QuitUserInterface and
// ProcessDrawEvents. They work with or without the view attached.
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

#include "ui/panel.h"
#include "ui/view.h"

namespace {

// Loops run by RunUserInterface, innermost last; touched on the user-interface thread only.
std::vector<QEventLoop*> gLoops;
// A quit asked for while no loop runs ends the next RunUserInterface at once.
std::mutex gQuitMu;
bool gQuitPending = false;
int gQuitResult = 0;

bool OnGuiThread(QCoreApplication* app) {
  return app && QThread::currentThread() == app->thread();
}

void QuitNow(int result) {
  if (gLoops.empty()) {
    std::lock_guard lock(gQuitMu);
    gQuitPending = true;
    gQuitResult = result;
    return;
  }
  gLoops.back()->exit(result);
}

}  // namespace

int RunUserInterface() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    static int argc = 1;
    static char name[] = "prbsgen";
    static char* argv[] = {name, nullptr};
    app = new QCoreApplication(argc, argv);  // lives as long as the program
  }
  if (!OnGuiThread(app)) return -1;
  {
    std::lock_guard lock(gQuitMu);
    if (gQuitPending) {
      gQuitPending = false;
      return gQuitResult;
    }
  }
  ViewSyncPanels();
  QEventLoop loop;
  gLoops.push_back(&loop);
  const int result = loop.exec();
  gLoops.pop_back();
  return result;
}

int QuitUserInterface(int result) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    std::lock_guard lock(gQuitMu);
    gQuitPending = true;
    gQuitResult = result;
    return 0;
  }
  if (OnGuiThread(app)) {
    QuitNow(result);
  } else {
    QMetaObject::invokeMethod(
        app, [result] { QuitNow(result); }, Qt::QueuedConnection);
  }
  return 0;
}

int ProcessDrawEvents() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!OnGuiThread(app)) return 0;
  // Model changes waiting to be shown first, then the repaints they asked for. Nothing else
  // runs: no timer, no operator input, no queued call.
  FlushViewUpdates();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  return 0;
}
