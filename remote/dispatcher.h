// The turn-taking of remote control across every interface. Each session (a raw-socket
// connection, a VXI-11 link, a web session) is a Channel; its lines run one at a time on the
// user-interface thread, channels in turn, with the event loop in between, so a command never
// interleaves with another session's or with an operator's action, and a flooding session
// neither starves the others nor freezes the window.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "remote/status.h"

namespace scpi {

// Bytes of a line before its terminator, on every interface; a longer one is refused whole
// with -223.
constexpr std::size_t kMaxLineLength = 4096;

// One remote-control session on any interface. Its lines run one at a time on the
// user-interface thread, in turn with every other channel's, through ExecuteLine().
class Channel {
 public:
  explicit Channel(std::string interfaceName);  // "socket", "vxi11", "http"
  virtual ~Channel();                           // leaves the dispatcher; its queued lines go
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  const std::string& InterfaceName() const { return interface_; }

 private:
  // The session lives apart from the channel so that a line still running when its channel
  // is deleted finishes on it; declared before the reference below, which it backs.
  std::shared_ptr<Session> sessionStore_;

 public:
  Session& session;  // its error queue and status registers

  // Queued; runs in turn. tooLong: the line exceeded kMaxLineLength and was not kept; its turn
  // queues -223 instead of running it.
  void Submit(std::string line, bool tooLong = false);
  std::size_t Queued() const { return lines_.size(); }  // lines waiting (not the one running)
  void ClearQueued();                                   // drops the waiting lines
  bool Running() const;                                 // one of its lines is executing now

 protected:
  // After one of its lines ran: the response line without terminator, "" when it asked
  // nothing. Called on the user-interface thread, outside any line; it may delete this channel.
  virtual void Answered(const std::string& response) = 0;

 private:
  friend struct DispatcherState;
  struct Line {
    std::string text;
    bool tooLong = false;
  };
  std::string interface_;
  std::deque<Line> lines_;
  unsigned long long order_ = 0;  // place in the turn: channels are served in creation order
};

// True while a line (of any channel) executes.
bool DispatcherBusy();
// The sessions that stay connected: raw-socket connections and VXI-11 links (a web command is a
// session of its own request only and is not counted).
int ConnectedSessions();
// A channel whose session is held (Session::held: a pending operation must complete first) is
// skipped in turn; whoever ends the hold calls this to run again.
void WakeDispatcher();

// Runs the next line in turn now, unless a line is executing already (the one running then
// hands on when it ends). A transport calls it right after it queued lines it has just read,
// so that a query's answer does not wait for a turn of the event loop.
void RunDispatcher();

// Called before every turn is given, on the user-interface thread: a transport that reads its
// peers only when told takes in here what arrived during the last command, so that such a line
// takes its turn now rather than after the next one. The returned number removes it.
int AddBeforeTurn(std::function<void()> look);
void RemoveBeforeTurn(int id);

// Back to the program's start: the next channel created sees the power-on event.
void ResetDispatcher();

}  // namespace scpi
