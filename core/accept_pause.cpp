#include "core/accept_pause.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

bool PauseAcceptingIfExhausted(QSocketNotifier* notifier, int pauseMs) {
  if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return false;
  notifier->setEnabled(false);
  // Tied to the notifier: a listener closed meanwhile takes the pending wake-up with it.
  QTimer::singleShot(pauseMs, notifier, [notifier] { notifier->setEnabled(true); });
  return true;
}
