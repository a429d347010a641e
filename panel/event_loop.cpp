// The panel library's event loop entry points. The loop itself belongs to the toolkit the view
// is built on, which installs it here (as it installs the pop-ups), so that the levels below
// the view can ask for a redraw or a quit without linking the toolkit.
#include <atomic>

#include "panel/panel.h"

namespace {
std::atomic<int (*)()> gRun{nullptr};
std::atomic<int (*)(int)> gQuit{nullptr};
std::atomic<int (*)()> gDraw{nullptr};
}  // namespace

void SetEventLoop(const EventLoop& loop) {
  gRun.store(loop.run);
  gQuit.store(loop.quit);
  gDraw.store(loop.processDrawEvents);
}

int RunUserInterface() {
  int (*run)() = gRun.load();
  return run ? run() : -1;
}

int QuitUserInterface(int result) {
  int (*quit)(int) = gQuit.load();
  return quit ? quit(result) : 0;
}

int ProcessDrawEvents() {
  int (*draw)() = gDraw.load();
  return draw ? draw() : 0;
}
