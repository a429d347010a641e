// The remote-control port's few client places against what a network does to a service: a
// burst of connections of every kind (a port scan, health checks, a script's loop of one-shot
// clients), clients that hang up while a long command runs, connections that trickle bytes
// and never finish a line. After each the next normal client is served, and every
// disconnection is logged with its reason. Real sockets on the loopback interface; the idle and
// place limits on the virtual clock.
#include <netinet/tcp.h>

#include <map>

#include "remote/server_fixture.h"

namespace {

using scpi::Server;

enum class Kind {
  kClose,       // connects and closes at once
  kReset,       // connects and resets (SO_LINGER 0): a port scan's half-open probe
  kAskHangUp,   // sends *IDN?, ends its sending side, reads its answer at the end
  kSayNothing,  // connects and stays, silent
};

// A burst of 1,000 connections as fast as the server takes them: each kind alone and all mixed.
// The connections that ask get their answers whenever they got a place; when the burst stops,
// a normal client is served within the place grace at most, and every connection is logged
// when it comes and when it goes.
TEST_F(ScpiServerTest, ABurstOfConnectionsLocksNoOneOut) {
  struct Case {
    const char* name;
    std::vector<Kind> pattern;  // repeated over the burst
    bool allAnswered;           // every asking connection gets its answer
  };
  const Case cases[] = {
      {"connect and close", {Kind::kClose}, true},
      {"connect and reset", {Kind::kReset}, true},
      {"ask and hang up", {Kind::kAskHangUp}, true},
      {"connect and say nothing", {Kind::kSayNothing}, true},
      // The silent ones take every place early on; the askers after them are refused.
      {"every kind", {Kind::kClose, Kind::kReset, Kind::kAskHangUp, Kind::kSayNothing}, false},
  };
  constexpr int kBurst = 1000;
  constexpr int kBatch = 40;
  server_->SetIdleSeconds(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    LogTally tally;
    std::vector<int> askers, silent;
    for (int i = 0; i < kBurst; ++i) {
      const Kind kind = c.pattern[static_cast<std::size_t>(i) % c.pattern.size()];
      const int fd = Connect();
      switch (kind) {
        case Kind::kClose:
          Close(fd);
          break;
        case Kind::kReset:
          Close(fd, true);
          break;
        case Kind::kAskHangUp:
          Send(fd, "*IDN?\n");
          shutdown(fd, SHUT_WR);
          askers.push_back(fd);
          break;
        case Kind::kSayNothing:
          silent.push_back(fd);
          break;
      }
      // They come faster than the event loop turns, in batches that the backlog holds whole
      // (a connection beyond it would wait for TCP's retry, a second).
      if ((i + 1) % kBatch == 0 || i + 1 == kBurst) {
        ASSERT_TRUE(Pump([&] { return tally.Taken() == i + 1; })) << "connection " << i;
      }
    }
    // Answers still on their way go out; every connection that ended is closed.
    std::map<int, std::string> answers;
    ASSERT_TRUE(Pump([&] {
      bool all = true;
      for (int fd : askers) {
        bool closed = false;
        answers[fd] += Take(fd, &closed);
        all = all && closed;
      }
      return all && server_->ClientCount() ==
                        static_cast<int>(std::min<std::size_t>(silent.size(), Server::kMaxClients));
    }));
    int answered = 0;
    for (const auto& [fd, text] : answers) {
      EXPECT_TRUE(text.empty() || text == identity_ + "\n") << text;
      answered += text.empty() ? 0 : 1;
    }
    if (c.allAnswered) {
      EXPECT_EQ(answered, static_cast<int>(askers.size()));
    }
    tally.Update();  // the disconnections logged since the burst's last batch
    EXPECT_EQ(tally.connected + tally.refused, kBurst);
    EXPECT_EQ(tally.connected - tally.disconnected, server_->ClientCount());

    AdvanceVirtualClock(Server::kPlaceGraceSeconds);
    const int normal = Connect();
    Send(normal, "*IDN?\n");
    EXPECT_EQ(Answer(normal), identity_ + "\n");

    for (int fd : askers) Close(fd);
    for (int fd : silent) Close(fd);
    Close(normal);
    ASSERT_TRUE(Pump([&] { return server_->ClientCount() == 0; }));
    tally.Update();
    EXPECT_EQ(tally.connected, tally.disconnected);
    for (const std::string& why : tally.reasons) {
      EXPECT_TRUE(why == "the peer ended the connection" ||
                  why == "connection lost (Connection reset by peer)" ||
                  why.ends_with("its place given to a new one"))
          << why;
    }
  }
}

// Clients that send a query and hang up while a long command runs hold no place: more of them
// than there are places, and a normal client after them, are all taken in (those beyond what
// the server keeps for ended connections wait in the backlog, none is refused), and once the
// command ends every one gets its answer.
TEST_F(ScpiServerTest, ClientsThatHangUpDuringALongCommandHoldNoPlace) {
  CapturedLog log;
  LogTally tally;
  const int busy = Connect();
  ASSERT_TRUE(Pump([&] { return tally.Taken() == 1; }));
  constexpr int kHangUps = Server::kMaxEnding + Server::kMaxClients;
  std::vector<int> hungUp;
  int normal = -1;
  int takenDuring = 0;
  bool stalled = false;
  SetModelObserver([&](int panel, int control, ModelChange what) {
    if (panel != panelMain || control != PANELMAIN_FREQUENCY || what != ModelChange::Value) return;
    if (stalled) return;
    stalled = true;  // the command is running: this is the stall
    for (int i = 0; i < kHangUps; ++i) {
      hungUp.push_back(Connect());
      Send(hungUp.back(), "*IDN?\n");
      shutdown(hungUp.back(), SHUT_WR);
      const int expected = 1 + std::min(i + 1, static_cast<int>(Server::kMaxEnding));
      EXPECT_TRUE(Pump([&] { return tally.Taken() == expected; })) << i;
    }
    normal = Connect();
    Send(normal, "*IDN?\n");
    for (int i = 0; i < 100; ++i) QCoreApplication::processEvents();
    takenDuring = tally.Taken();
  });
  Send(busy, "FREQ 2GHZ;*OPC?\n");
  EXPECT_EQ(Answer(busy), "1\n");
  ASSERT_TRUE(stalled);
  EXPECT_EQ(takenDuring, 1 + static_cast<int>(Server::kMaxEnding));
  for (int fd : hungUp) {
    std::string got;
    bool closed = false;
    EXPECT_TRUE(Pump([&] {
      got += Take(fd, &closed);
      return closed;
    }));
    EXPECT_EQ(got, identity_ + "\n");
  }
  EXPECT_EQ(Answer(normal), identity_ + "\n");
  tally.Update();
  EXPECT_EQ(tally.refused, 0);
  EXPECT_EQ(server_->ClientCount(), 2);
}

// With every place taken, a newcomer gets the place of a connection that has not finished a
// line for the place grace and has nothing to run or send; a client that works with the port
// keeps its place however long it pauses, and one that has just connected is not pushed out.
TEST_F(ScpiServerTest, OnlyAConnectionThatFinishesNoLineGivesItsPlace) {
  struct Case {
    const char* name;
    const char* first;    // what each holder sends on connecting ("": nothing)
    const char* trickle;  // then one byte of this every minute ("": nothing)
    int minutes;          // minutes of trickle (or of silence)
    double extra;         // seconds more before the newcomer comes
    bool newcomerServed;
  };
  const Case cases[] = {
      {"silent, just connected", "", "", 0, 0, false},
      {"silent for the grace", "", "", 0, Server::kPlaceGraceSeconds, true},
      {"trickling, never a whole line", "", "*IDN?", 5, 0, true},
      {"a line, then trickling", "*OPC?\n", "FREQ?", 4, 0, true},
      {"working, then a long pause", "*OPC?\n", "", 60, 0, false},
      {"a line a minute", "", "*OPC?\n", 30, 0, false},
  };
  server_->SetIdleSeconds(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    LogTally tally;
    std::vector<int> holders;
    for (int i = 0; i < Server::kMaxClients; ++i) {
      holders.push_back(Connect());
      Send(holders.back(), c.first);
    }
    ASSERT_TRUE(Pump([&] { return tally.Taken() == Server::kMaxClients; }));
    const std::string trickle = c.trickle;
    for (int m = 0; m < c.minutes; ++m) {
      AdvanceVirtualClock(60);
      if (!trickle.empty()) {
        for (int fd : holders) Send(fd, trickle.substr(m % trickle.size(), 1));
      }
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    AdvanceVirtualClock(c.extra);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const int newcomer = Connect();
    Send(newcomer, "*OPC?\n");
    const std::string answer = Answer(newcomer);
    tally.Update();
    if (c.newcomerServed) {
      EXPECT_EQ(answer, "1\n");
      ASSERT_EQ(tally.reasons.size(), 1u);
      EXPECT_TRUE(tally.reasons[0].ends_with("its place given to a new one")) << tally.reasons[0];
    } else {
      EXPECT_EQ(answer, "");  // closed at once
      EXPECT_EQ(tally.refused, 1);
      EXPECT_TRUE(tally.reasons.empty());
    }
    EXPECT_EQ(server_->ClientCount(), Server::kMaxClients);
    for (int fd : holders) Close(fd);
    Close(newcomer);
    ASSERT_TRUE(Pump([&] { return server_->ClientCount() == 0; }));
  }
}

// Idle time counts from the last whole line: a byte now and then without a line feed does not
// keep a connection open, while a client that finishes a line now and then stays.
TEST_F(ScpiServerTest, IdleTimeCountsFromTheLastWholeLine) {
  CapturedLog log;
  LogTally tally;
  server_->SetIdleSeconds(600);
  const int trickler = Connect();
  const int worker = Connect();
  Send(trickler, "*OPC?\n");
  Send(worker, "*OPC?\n");
  EXPECT_EQ(Answer(trickler), "1\n");
  EXPECT_EQ(Answer(worker), "1\n");
  const std::string bytes = "FREQ 3GHZ";
  for (int m = 0; m < 9; ++m) {
    AdvanceVirtualClock(60);
    Send(trickler, bytes.substr(m, 1));
    if (m % 3 == 2) {
      Send(worker, "*OPC?\n");
      EXPECT_EQ(Answer(worker), "1\n");
    }
    server_->CloseIdleConnections();
  }
  EXPECT_EQ(server_->ClientCount(), 2);
  AdvanceVirtualClock(60);  // 600 s since its last whole line
  server_->CloseIdleConnections();
  EXPECT_EQ(server_->ClientCount(), 1);
  bool closed = false;
  EXPECT_TRUE(Pump([&] {
    Take(trickler, &closed);
    return closed;
  }));
  tally.Update();
  ASSERT_EQ(tally.reasons.size(), 1u);
  EXPECT_EQ(tally.reasons[0], "finished no line for 600 s, closed");
  EXPECT_NE(MainD(PANELMAIN_FREQUENCY), 3.0);  // its unfinished line never ran
  Send(worker, "*OPC?\n");
  EXPECT_EQ(Answer(worker), "1\n");
}

}  // namespace
