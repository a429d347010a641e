// The remote-control session behind one VXI-11 link: its own error queue and status
// registers, its lines run one at a time in turn on the user-interface thread, and the answer
// of each line handed back through Answered().
#pragma once

#include <deque>
#include <string>

#include "remote/status.h"

namespace vxi11 {

class LinkChannel {
 public:
  LinkChannel();
  virtual ~LinkChannel();
  LinkChannel(const LinkChannel&) = delete;
  LinkChannel& operator=(const LinkChannel&) = delete;
  scpi::Session session;
  void Submit(std::string line, bool tooLong = false);
  std::size_t Queued() const { return lines_.size(); }
  void ClearQueued() { lines_.clear(); }
  bool Running() const { return running_; }

 protected:
  virtual void Answered(const std::string& response) = 0;

 private:
  friend void RunLinkLines();
  struct Line {
    std::string text;
    bool tooLong = false;
  };
  std::deque<Line> lines_;
  bool running_ = false;
};

// True while a link's line executes.
bool LinkLineRunning();

}  // namespace vxi11
