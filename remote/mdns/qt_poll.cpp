/*
 * Lets Avahi's client library wait on sockets and timers through the Qt event loop. The
 * constructor fills api_ with the free functions below, and Avahi calls them through that table to
 * make, change and free watches and time-outs. Qt signals travel the other way, through Fire or
 * the timer's lambda, into Avahi's callback. Each record points to its QtAvahiPoll, whose live
 * count rises on creation and falls on release. A callback may free its own record, so the Qt
 * objects are deleted later while the record goes at once.
 */
#include "remote/mdns/qt_poll.h"

#include <sys/time.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <climits>

struct AvahiWatch {
  QtAvahiPoll* poll;
  int fd;
  AvahiWatchEvent wanted;
  AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);  // in a callback only
  AvahiWatchCallback callback;
  void* userdata;
  QSocketNotifier* read = nullptr;
  QSocketNotifier* write = nullptr;
};

struct AvahiTimeout {
  QtAvahiPoll* poll;
  QTimer* timer;
  AvahiTimeoutCallback callback;
  void* userdata;
};

struct QtAvahiPollAccess {
  static QtAvahiPoll* Of(const AvahiPoll* api) { return static_cast<QtAvahiPoll*>(api->userdata); }
  static void Count(QtAvahiPoll* p, int d) { p->live_ += d; }
};

namespace {

// The notifier must not be deleted while it emits (a callback may free its own watch): it is
// switched off at once and deleted once the event loop is back.
void Retire(QSocketNotifier* n) {
  if (!n) return;
  n->setEnabled(false);
  // The connected lambda holds a bare AvahiWatch pointer, and WatchFree deletes that watch right
  // after this, so no later signal may reach it.
  n->disconnect();
  n->deleteLater();
}

void Fire(AvahiWatch* w, AvahiWatchEvent event) {
  w->happened = event;
  // Last: the callback may free w.
  w->callback(w, w->fd, event, w->userdata);
}

void ApplyEvents(AvahiWatch* w) {
  if (w->read) w->read->setEnabled((w->wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP)) != 0);
  if (w->write) w->write->setEnabled((w->wanted & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* WatchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event,
                     AvahiWatchCallback callback, void* userdata) {
  auto* w = new AvahiWatch{QtAvahiPollAccess::Of(api), fd, event, {}, callback, userdata};
  w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
  w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
  // A hang-up or an error shows as readable; the reader then meets it.
  QObject::connect(w->read, &QSocketNotifier::activated, [w] { Fire(w, AVAHI_WATCH_IN); });
  QObject::connect(w->write, &QSocketNotifier::activated, [w] { Fire(w, AVAHI_WATCH_OUT); });
  // Qt creates notifiers enabled; without this a watch for input alone would also fire whenever
  // the socket can be written.
  ApplyEvents(w);
  QtAvahiPollAccess::Count(w->poll, 1);
  return w;
}

void WatchUpdate(AvahiWatch* w, AvahiWatchEvent event) {
  w->wanted = event;
  ApplyEvents(w);
}

AvahiWatchEvent WatchGetEvents(AvahiWatch* w) {
  return w->happened;
}

void WatchFree(AvahiWatch* w) {
  Retire(w->read);
  Retire(w->write);
  QtAvahiPollAccess::Count(w->poll, -1);
  delete w;
}

// Avahi gives absolute times of the wall clock (gettimeofday); null: disarmed.
void Arm(AvahiTimeout* t, const struct timeval* tv) {
  if (!tv) {
    t->timer->stop();
    return;
  }
  struct timeval now {};
  gettimeofday(&now, nullptr);
  // Part milliseconds round up: 1500 us ahead gives (1500 + 999) / 1000 = 2 ms.
  const long long ms = (static_cast<long long>(tv->tv_sec) - now.tv_sec) * 1000 +
                       (static_cast<long long>(tv->tv_usec) - now.tv_usec + 999) / 1000;
  // A time already past becomes 0, so the callback runs on a later pass of the event loop and not
  // from inside Arm.
  t->timer->start(static_cast<int>(std::clamp(ms, 0LL, static_cast<long long>(INT_MAX))));
}

AvahiTimeout* TimeoutNew(const AvahiPoll* api, const struct timeval* tv,
                         AvahiTimeoutCallback callback, void* userdata) {
  auto* t = new AvahiTimeout{QtAvahiPollAccess::Of(api), new QTimer, callback, userdata};
  t->timer->setSingleShot(true);
  QObject::connect(t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
  Arm(t, tv);
  QtAvahiPollAccess::Count(t->poll, 1);
  return t;
}

void TimeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
  Arm(t, tv);
}

void TimeoutFree(AvahiTimeout* t) {
  t->timer->stop();
  t->timer->disconnect();
  t->timer->deleteLater();
  QtAvahiPollAccess::Count(t->poll, -1);
  delete t;
}

}  // namespace

QtAvahiPoll::QtAvahiPoll() {
  api_.userdata = this;
  api_.watch_new = WatchNew;
  api_.watch_update = WatchUpdate;
  api_.watch_get_events = WatchGetEvents;
  api_.watch_free = WatchFree;
  api_.timeout_new = TimeoutNew;
  api_.timeout_update = TimeoutUpdate;
  api_.timeout_free = TimeoutFree;
}

QtAvahiPoll::~QtAvahiPoll() = default;
