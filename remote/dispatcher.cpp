// The one queue of turns behind every remote interface. A line runs only from here, so "one
// command at a time" holds across interfaces as it does within one: a command that turns the
// event loop (a frequency change waiting for its lock) cannot have another line start inside
// it; that line's turn comes when the command has ended.
#include "remote/dispatcher.h"

#include <QTimer>
#include <map>
#include <string_view>
#include <utility>

#include "remote/commands.h"
#include "remote/counters.h"

namespace scpi {

struct DispatcherState {
  std::map<unsigned long long, Channel*> channels;  // by order of creation
  unsigned long long nextOrder = 1;
  unsigned long long lastServed = 0;  // the channel whose line ran last: the next gets the turn
  Channel* running = nullptr;         // whose line executes now; null once it was deleted
  bool busy = false;                  // a line executes
  bool powerOn = true;                // the power-on event is still to be given to a channel
  std::map<int, std::function<void()>> beforeTurn;
  int nextHook = 1;

  static DispatcherState& Get() {
    static DispatcherState state;
    return state;
  }

  // A line stopped at a pending operation runs on first, once its hold has ended.
  static bool Ready(const Channel& c) {
    return (!c.lines_.empty() || c.session.suspended) && !c.session.held;
  }

  bool AnyReady() const {
    for (const auto& [order, c] : channels) {
      if (Ready(*c)) return true;
    }
    return false;
  }

  // A turn is queued on this thread's event loop. Per thread: the program runs remote control
  // on the user-interface thread alone, but a benchmark runs it on threads of its own one after
  // the other, and a turn still queued when one of them ended must not hold back the next.
  static bool& Scheduled() {
    thread_local bool scheduled = false;
    return scheduled;
  }

  void Schedule() {
    bool& scheduled = Scheduled();
    if (scheduled) return;
    scheduled = true;
    // On the event loop of the thread that queued it (the user-interface thread; a benchmark
    // runs the port on a thread of its own).
    QTimer::singleShot(0, [this] {
      Scheduled() = false;
      RunOne();
    });
  }

  // The next channel in turn after the one served last that has a line to run; null when none.
  Channel* Next() {
    if (channels.empty()) return nullptr;
    auto it = channels.upper_bound(lastServed);
    for (std::size_t n = 0; n < channels.size(); ++n, ++it) {
      if (it == channels.end()) it = channels.begin();
      if (Ready(*it->second)) return it->second;
    }
    return nullptr;
  }

  void RunOne() {
    if (busy) return;
    // A look may drop connections (and their channels) or queue lines; copied, as a look may
    // also remove itself.
    const auto looks = beforeTurn;
    for (const auto& [id, look] : looks) look();
    Channel* c = Next();
    if (c == nullptr) return;
    lastServed = c->order_;
    const bool resume = c->session.suspended;
    Channel::Line line;
    if (!resume) {
      line = std::move(c->lines_.front());
      c->lines_.pop_front();
    }
    // Kept alive by this reference should the channel be deleted while its line runs.
    const std::shared_ptr<Session> session = c->sessionStore_;
    if (!resume) counters::CountRemoteLine(c->InterfaceName());  // a resumed line was counted
    busy = true;
    running = c;
    std::string answer;
    if (resume) {
      answer = ResumeLine(*session);
    } else if (line.tooLong) {
      PushError(*session, kTooMuchData,
                "line longer than " + std::to_string(kMaxLineLength) + " bytes");
    } else {
      answer = ExecuteLine(*session, line.text);
    }
    busy = false;
    Channel* const answered = running;
    running = nullptr;
    // A line that stopped at a pending operation answers when it has run to its end.
    if (answered != nullptr && !session->suspended) answered->Answered(answer);  // may delete it
    counters::NotifyRemoteLine();
    if (AnyReady()) Schedule();
  }
};

Channel::Channel(std::string interfaceName)
    : sessionStore_(std::make_shared<Session>()),
      session(*sessionStore_),
      interface_(std::move(interfaceName)) {
  DispatcherState& d = DispatcherState::Get();
  order_ = d.nextOrder++;
  // The program's start is its power-on: the first session's event status register shows it,
  // once per run, whatever interface it came by.
  if (d.powerOn) {
    session.esr |= kEsrPowerOn;
    d.powerOn = false;
  }
  d.channels[order_] = this;
}

Channel::~Channel() {
  DispatcherState& d = DispatcherState::Get();
  d.channels.erase(order_);
  if (d.running == this) d.running = nullptr;
}

void Channel::Submit(std::string line, bool tooLong) {
  lines_.push_back({tooLong ? std::string() : std::move(line), tooLong});
  DispatcherState::Get().Schedule();
}

void Channel::ClearQueued() {
  lines_.clear();
}

bool Channel::Running() const {
  return DispatcherState::Get().running == this;
}

int ConnectedSessions() {
  int n = 0;
  for (const auto& [order, c] : DispatcherState::Get().channels) {
    if (c->InterfaceName() != "http") ++n;
  }
  return n;
}

bool DispatcherBusy() {
  return DispatcherState::Get().busy;
}

void WakeDispatcher() {
  DispatcherState& d = DispatcherState::Get();
  if (d.AnyReady()) d.Schedule();
}

void RunDispatcher() {
  DispatcherState::Get().RunOne();
}

void ResetDispatcher() {
  DispatcherState::Get().powerOn = true;
}

int AddBeforeTurn(std::function<void()> look) {
  DispatcherState& d = DispatcherState::Get();
  const int id = d.nextHook++;
  d.beforeTurn[id] = std::move(look);
  return id;
}

void RemoveBeforeTurn(int id) {
  DispatcherState::Get().beforeTurn.erase(id);
}

}  // namespace scpi
