// A listening socket whose connections cannot be accepted for want of descriptors pauses its
// notifier instead of spinning, and listens again afterwards.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "core/accept_pause.h"

namespace {

TEST(AcceptPause, OnlyExhaustionPausesAndTheNotifierComesBack) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  struct Case {
    int error;
    bool pauses;
  };
  for (const Case& c : {Case{EMFILE, true}, Case{ENFILE, true}, Case{ENOBUFS, true},
                        Case{ENOMEM, true}, Case{EAGAIN, false}, Case{EINVAL, false}}) {
    SCOPED_TRACE(c.error);
    QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
    errno = c.error;
    EXPECT_EQ(PauseAcceptingIfExhausted(&notifier, 0), c.pauses);
    EXPECT_EQ(notifier.isEnabled(), !c.pauses);
    for (int i = 0; i < 1000 && !notifier.isEnabled(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(notifier.isEnabled());
  }
  // A notifier gone before its pause ends takes the wake-up with it.
  {
    QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
    errno = EMFILE;
    EXPECT_TRUE(PauseAcceptingIfExhausted(&notifier, 0));
  }
  QCoreApplication::processEvents();
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
