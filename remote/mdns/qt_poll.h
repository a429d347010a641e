// Avahi's main-loop abstraction (AvahiPoll) on the program's own Qt event loop: a file watch is
// a pair of QSocketNotifiers, a time-out a single-shot QTimer. So the Avahi client runs on the
// thread that serves SCPI and the panels, with no thread of its own to lock against.
#pragma once

#include <avahi-common/watch.h>

class QtAvahiPoll {
 public:
  QtAvahiPoll();
  ~QtAvahiPoll();  // every watch and time-out must have been freed by then (client freed)
  QtAvahiPoll(const QtAvahiPoll&) = delete;
  QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

  const AvahiPoll* Api() const { return &api_; }
  int Live() const { return live_; }  // watches and time-outs not yet freed

 private:
  friend struct QtAvahiPollAccess;
  AvahiPoll api_;
  int live_ = 0;
};
