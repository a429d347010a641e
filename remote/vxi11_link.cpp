// The links' lines in turn: one line at a time, the next link after the one served last,
// with the event loop turning in between, so a link that floods the instrument neither
// starves the other links nor freezes the program.
#include "remote/vxi11_link.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "remote/commands.h"

namespace vxi11 {

void RunLinkLines();

namespace {

std::vector<LinkChannel*> gChannels;
std::size_t gNext = 0;
bool gScheduled = false;
bool gRunning = false;

void Schedule() {
  if (gScheduled || QCoreApplication::instance() == nullptr) return;
  gScheduled = true;
  QTimer::singleShot(0, [] {
    gScheduled = false;
    RunLinkLines();
  });
}

}  // namespace

LinkChannel::LinkChannel() {
  gChannels.push_back(this);
}

LinkChannel::~LinkChannel() {
  auto it = std::find(gChannels.begin(), gChannels.end(), this);
  if (it != gChannels.end()) gChannels.erase(it);
}

void LinkChannel::Submit(std::string line, bool tooLong) {
  lines_.push_back({std::move(line), tooLong});
  Schedule();
}

bool LinkLineRunning() {
  return gRunning;
}

void RunLinkLines() {
  if (gRunning || gChannels.empty()) return;
  LinkChannel* c = nullptr;
  for (std::size_t n = 0; n < gChannels.size(); ++n) {
    LinkChannel* candidate = gChannels[(gNext + n) % gChannels.size()];
    if (!candidate->lines_.empty()) {
      c = candidate;
      gNext = (gNext + n + 1) % gChannels.size();
      break;
    }
  }
  if (c == nullptr) return;
  LinkChannel::Line line = std::move(c->lines_.front());
  c->lines_.pop_front();
  gRunning = true;
  c->running_ = true;
  std::string answer;
  if (line.tooLong) {
    scpi::PushError(c->session, -223, "line longer than 4096 bytes");
  } else {
    answer = scpi::ExecuteLine(c->session, line.text);
  }
  gRunning = false;
  // A link destroyed while its line ran (the command turned the event loop) hears nothing.
  if (std::find(gChannels.begin(), gChannels.end(), c) != gChannels.end()) {
    c->running_ = false;
    c->Answered(answer);
  }
  for (LinkChannel* other : gChannels) {
    if (!other->lines_.empty()) {
      Schedule();
      break;
    }
  }
}

}  // namespace vxi11
