// Listening sockets on the event loop: what to do when a connection cannot be accepted for want
// of a descriptor (or kernel memory). The connection stays in the backlog and the socket stays
// readable, so its notifier would fire again at once, and the loop would spin at full load
// until a descriptor frees up. It is paused instead, and the backlog tried again after a while.
#pragma once

class QSocketNotifier;

constexpr int kAcceptPauseMs = 100;

// For a failed accept(): when errno tells of exhausted descriptors or memory (EMFILE, ENFILE,
// ENOBUFS, ENOMEM), disables notifier for pauseMs and returns true; otherwise does nothing and
// returns false.
bool PauseAcceptingIfExhausted(QSocketNotifier* notifier, int pauseMs = kAcceptPauseMs);
