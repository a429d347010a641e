// The turn-taking shared by every remote interface, without any transport: channels' lines run
// one at a time in turn, a held channel waits for its wake-up, and a channel that goes away
// while its line runs is neither called nor reached through freed memory.
#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/commands.h"
#include "remote/dispatcher.h"
#include "support/board_fixture.h"

namespace {

struct Answer {
  std::string channel;
  std::string response;
};

// A channel that writes down each answer with its name.
class Recorder : public scpi::Channel {
 public:
  Recorder(std::string name, std::vector<Answer>* log)
      : Channel("test"), name_(std::move(name)), log_(log) {}

 protected:
  void Answered(const std::string& response) override { log_->push_back({name_, response}); }

 private:
  std::string name_;
  std::vector<Answer>* log_;
};

class DispatcherTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
  }

  void TearDown() override {
    SetModelObserver(nullptr);
    BoardTest::TearDown();
  }

  // Turns the event loop until done() holds; false when it never does within the bound.
  static bool Pump(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
  }

  // Turns the event loop a bounded number of times, for checks that something did not happen.
  static void Turn() {
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  }

  static std::string Order(const std::vector<Answer>& log) {
    std::string order;
    for (const Answer& a : log) order += a.channel;
    return order;
  }

  std::vector<Answer> log_;
};

// Lines of several channels alternate, whatever order they were queued in; a channel with more
// lines goes on alone once the others are done. Each answer belongs to its own channel's line.
TEST_F(DispatcherTest, ChannelsTakeTurns) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> submitted;  // channel index, line
    std::string order;
  };
  const Case cases[] = {
      {"one after the other",
       {{0, "*OPC?"}, {0, "*OPC?"}, {0, "*OPC?"}, {1, "*OPC?"}, {1, "*OPC?"}, {1, "*OPC?"}},
       "ABABAB"},
      {"uneven", {{0, "*OPC?"}, {0, "*OPC?"}, {0, "*OPC?"}, {1, "*OPC?"}}, "ABAA"},
      {"three channels",
       {{2, "*OPC?"}, {2, "*OPC?"}, {1, "*OPC?"}, {0, "*OPC?"}, {0, "*OPC?"}},
       "ABCAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    std::vector<std::unique_ptr<Recorder>> channels;
    for (const char* name : {"A", "B", "C"}) {
      channels.push_back(std::make_unique<Recorder>(name, &log_));
    }
    for (const auto& [index, line] : c.submitted) channels[index]->Submit(line);
    ASSERT_TRUE(Pump([&] { return log_.size() == c.submitted.size(); }));
    EXPECT_EQ(Order(log_), c.order);
    for (const Answer& a : log_) EXPECT_EQ(a.response, "1");
    EXPECT_FALSE(scpi::DispatcherBusy());
  }
}

// Each channel has its own session: a setting made on one is read back by another, but an
// error stays in the queue of the channel whose line caused it; a line too long to keep is
// answered with -223 in its own turn.
TEST_F(DispatcherTest, EachChannelKeepsItsOwnErrors) {
  Recorder a("A", &log_), b("B", &log_);
  a.Submit("FREQ 2GHZ;NOSUCH");
  b.Submit("FREQ?");
  b.Submit({}, true);
  a.Submit("SYST:ERR?");
  b.Submit("SYST:ERR?");
  b.Submit("SYST:ERR?");
  ASSERT_TRUE(Pump([&] { return log_.size() == 6; }));
  EXPECT_EQ(Order(log_), "ABABBB");
  EXPECT_EQ(log_[1].response, "2000000000");
  EXPECT_EQ(log_[2].response, "-113,\"Undefined header\"");
  EXPECT_EQ(log_[3].response, "");
  EXPECT_EQ(log_[4].response, "-223,\"Too much data;line longer than 4096 bytes\"");
  EXPECT_EQ(log_[5].response, "0,\"No error\"");
}

// A held channel is passed over while others run; its lines wait, in order, until the hold
// ends and the dispatcher is woken. Dropped lines never run.
TEST_F(DispatcherTest, AHeldChannelWaitsForItsWakeUp) {
  Recorder a("A", &log_), b("B", &log_);
  a.session.held = true;
  a.Submit("FREQ 3GHZ");
  a.Submit("FREQ?");
  b.Submit("*OPC?");
  b.Submit("*OPC?");
  ASSERT_TRUE(Pump([&] { return log_.size() == 2; }));
  Turn();
  EXPECT_EQ(Order(log_), "BB");
  EXPECT_EQ(a.Queued(), 2u);
  EXPECT_NE(MainD(PANELMAIN_FREQUENCY), 3.0);

  a.session.held = false;
  scpi::WakeDispatcher();
  ASSERT_TRUE(Pump([&] { return log_.size() == 4; }));
  EXPECT_EQ(Order(log_), "BBAA");
  EXPECT_EQ(log_[3].response, "3000000000");

  a.Submit("FREQ 4GHZ");
  a.Submit("FREQ 5GHZ");
  a.ClearQueued();
  EXPECT_EQ(a.Queued(), 0u);
  Turn();
  EXPECT_EQ(log_.size(), 4u);
  EXPECT_EQ(MainD(PANELMAIN_FREQUENCY), 3.0);
}

// While a line runs, the dispatcher is busy and its channel says so; no other line starts
// inside it, even when the command turns the event loop. A channel deleted in the middle of its
// line is not called back, the line finishes, and the others go on.
TEST_F(DispatcherTest, AChannelDeletedWhileItsLineRunsIsNotCalled) {
  auto a = std::make_unique<Recorder>("A", &log_);
  Recorder b("B", &log_);
  struct Seen {
    bool busy, running, otherRunning;
    std::size_t answers;
  };
  std::vector<Seen> seen;
  SetModelObserver([&](int panel, int control, ModelChange what) {
    if (panel != panelMain || control != PANELMAIN_FREQUENCY || what != ModelChange::Value) return;
    if (a == nullptr) return;
    seen.push_back({scpi::DispatcherBusy(), a->Running(), b.Running(), log_.size()});
    QCoreApplication::processEvents();  // a turn of the event loop inside the command
    a.reset();
  });
  a->Submit("FREQ 6GHZ;FREQ?;*OPC?");
  b.Submit("FREQ?");
  ASSERT_TRUE(Pump([&] { return log_.size() == 1; }));
  Turn();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].busy);
  EXPECT_TRUE(seen[0].running);
  EXPECT_FALSE(seen[0].otherRunning);
  EXPECT_EQ(seen[0].answers, 0u);
  EXPECT_EQ(Order(log_), "B");
  EXPECT_EQ(log_[0].response, "6000000000");
  EXPECT_FALSE(scpi::DispatcherBusy());
}

}  // namespace

namespace {

// A channel of a given interface that only exists.
class Quiet : public scpi::Channel {
 public:
  explicit Quiet(const char* interfaceName) : Channel(interfaceName) {}

 protected:
  void Answered(const std::string&) override {}
};

// The status line's REMOTE count: the sessions that stay connected, not a web request's.
TEST(DispatcherSessions, ConnectedSessionsLeaveOutWebRequests) {
  const int before = scpi::ConnectedSessions();
  {
    Quiet socket("socket"), link("vxi11"), request("http");
    EXPECT_EQ(scpi::ConnectedSessions(), before + 2);
  }
  EXPECT_EQ(scpi::ConnectedSessions(), before);
}

}  // namespace
