// The remote-control port over real sockets on the loopback interface: a client that ends its
// sending side still gets every answer, an answer leaves before the next command starts, a
// line from another client waits for one command at most, idle connections are closed, a
// connection that ends gives its place to the next at once, and a long block answer reaches a
// client that reads it.
#include "history/recorder.h"
#include "remote/server_fixture.h"

namespace {

// A client that sends its lines and ends its sending side (a shell one-liner, Python's
// shutdown) reads every answer, then the close; a last line without terminator counts too.
TEST_F(ScpiServerTest, AHalfClosedClientGetsEveryAnswerThenTheClose) {
  struct Case {
    const char* name;
    std::string sent;
    std::string answers;
  };
  const Case cases[] = {
      {"one query", "*IDN?\n", identity_ + "\n"},
      {"a setting and its read-back", "FREQ 2.5GHZ\nFREQ?\n", "2500000000\n"},
      {"queries around settings", "*IDN?\nFREQ 3GHZ\nFREQ 4GHZ\nFREQ?;*OPC?\n",
       identity_ + "\n4000000000;1\n"},
      {"no last terminator", "FREQ 5GHZ\nFREQ?", "5000000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = Connect();
    Send(fd, c.sent);
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
    std::string got;
    bool closed = false;
    EXPECT_TRUE(Pump([&] {
      got += Take(fd, &closed);
      return closed;
    }));
    EXPECT_EQ(got, c.answers);
    EXPECT_TRUE(Pump([&] { return server_->ClientCount() == 0; }));
  }
}

// An answer is on its way as soon as its query has run: the commands after it on the same
// write do not hold it back.
TEST_F(ScpiServerTest, AnAnswerLeavesBeforeTheNextCommandStarts) {
  const int fd = Connect();
  std::vector<bool> answeredAtChange;
  SetModelObserver([&](int panel, int control, ModelChange what) {
    if (panel == panelMain && control == PANELMAIN_FREQUENCY && what == ModelChange::Value) {
      answeredAtChange.push_back(HasData(fd));
    }
  });
  Send(fd, "*IDN?\nFREQ 2GHZ\nFREQ 3GHZ\nFREQ 4GHZ\n");
  ASSERT_TRUE(Pump([&] { return answeredAtChange.size() >= 3; }));
  EXPECT_TRUE(answeredAtChange[0]);
  EXPECT_EQ(Take(fd), identity_ + "\n");
}

// While one client changes the frequency back to back, another client's query runs right
// after the command that was running when it arrived.
TEST_F(ScpiServerTest, AnotherClientsQueryWaitsForOneCommandAtMost) {
  const int busy = Connect();
  const int other = Connect();
  ASSERT_TRUE(Pump([&] { return server_->ClientCount() == 2; }));
  std::vector<bool> answeredAtChange;
  SetModelObserver([&](int panel, int control, ModelChange what) {
    if (panel != panelMain || control != PANELMAIN_FREQUENCY || what != ModelChange::Value) return;
    if (answeredAtChange.empty()) Send(other, "FREQ?\n");  // arrives during the first change
    answeredAtChange.push_back(HasData(other));
  });
  std::string burst;
  for (int i = 1; i <= 8; ++i) burst += "FREQ " + std::to_string(i) + "GHZ\n";
  Send(busy, burst);
  ASSERT_TRUE(Pump([&] { return answeredAtChange.size() >= 8; }));
  EXPECT_FALSE(answeredAtChange[0]);
  EXPECT_TRUE(answeredAtChange[1]);  // answered before the busy client's second change
  EXPECT_EQ(Take(other), "1000000000\n");
}

// A connection with nothing to do for the set time is closed, freeing its place; one that
// was active meanwhile stays, and 0 means never.
TEST_F(ScpiServerTest, IdleConnectionsAreClosedAfterTheSetTime) {
  server_->SetIdleSeconds(600);
  const int quiet = Connect();
  const int active = Connect();
  ASSERT_TRUE(Pump([&] { return server_->ClientCount() == 2; }));
  AdvanceVirtualClock(300);
  Send(active, "*OPC?\n");
  EXPECT_EQ(Answer(active), "1\n");
  AdvanceVirtualClock(299);
  server_->CloseIdleConnections();
  EXPECT_EQ(server_->ClientCount(), 2);
  AdvanceVirtualClock(1);
  server_->CloseIdleConnections();
  EXPECT_EQ(server_->ClientCount(), 1);
  bool closed = false;
  EXPECT_TRUE(Pump([&] {
    Take(quiet, &closed);
    return closed;
  }));

  server_->SetIdleSeconds(0);
  AdvanceVirtualClock(1e6);
  server_->CloseIdleConnections();
  Send(active, "*OPC?\n");
  EXPECT_EQ(Answer(active), "1\n");
}

// A client that takes none of its answers is dropped after kStallSeconds even when they stay
// far below kMaxUnsent (its own TCP stack may hold its further queries back for good); one
// that reads its answers stays, however long it has been connected.
TEST_F(ScpiServerTest, AClientThatTakesNoneOfItsAnswersIsDroppedInTime) {
  server_->SetIdleSeconds(0);
  const int reader = Connect();
  const int stuck = Connect(4096);
  // Answers beyond what the two sockets' buffers hold, far below kMaxUnsent; the frequency
  // change at the end tells when every line has run.
  std::string lines;
  for (int i = 0; i < 4000; ++i) lines += "*IDN?\n";
  Send(stuck, lines + "FREQ 2.5GHZ\n");
  ASSERT_TRUE(Pump([&] { return MainD(PANELMAIN_FREQUENCY) == 2.5; }));
  ASSERT_LT(static_cast<qsizetype>(4000 * (identity_.size() + 1)), scpi::Server::kMaxUnsent);

  AdvanceVirtualClock(scpi::Server::kStallSeconds - 1);
  Send(reader, "*OPC?\n");
  EXPECT_EQ(Answer(reader), "1\n");
  server_->CloseIdleConnections();
  EXPECT_EQ(server_->ClientCount(), 2);
  AdvanceVirtualClock(1);
  server_->CloseIdleConnections();
  EXPECT_EQ(server_->ClientCount(), 1);
  Send(reader, "*OPC?\n");
  EXPECT_EQ(Answer(reader), "1\n");
}

// With every place taken, a client that hangs up gives its place to the next one at once,
// even when the next one arrives before the server has read the hang-up.
TEST_F(ScpiServerTest, AClosedConnectionGivesItsPlaceAtOnce) {
  std::vector<int> clients;
  for (int i = 0; i < scpi::Server::kMaxClients; ++i) {
    clients.push_back(Connect());
    Send(clients.back(), "*OPC?\n");
    ASSERT_EQ(Answer(clients.back()), "1\n");
  }
  // One more is refused while all four are there.
  const int extra = Connect();
  Send(extra, "*OPC?\n");
  EXPECT_EQ(Answer(extra), "");

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const int leaving = clients.back();
    clients.pop_back();
    close(leaving);
    std::erase(fds_, leaving);
    clients.push_back(Connect());
    Send(clients.back(), "*IDN?\n");
    EXPECT_EQ(Answer(clients.back()), identity_ + "\n");
  }
  EXPECT_EQ(server_->ClientCount(), scpi::Server::kMaxClients);
}

// A day of history (one sample a second, each unlike the last) is an answer well beyond
// kMaxUnsent. It reaches whole a client that reads it, however slowly its small receive buffer
// takes it; a client that stops reading in the middle is dropped once nothing was taken for
// kStallSeconds, and one that asks for it again without reading the first is dropped at once,
// as the answers waiting behind the one on its way are still bounded.
TEST_F(ScpiServerTest, ADayOfHistoryReachesAClientThatReadsIt) {
  for (int s = 0; s < 86402; ++s) {
    history::NoteFrequency(s % 2 == 0 ? 10.0 : 10.5);
    AdvanceVirtualClock(1);
    history::Poll();
  }
  scpi::Session session;
  const std::string block = scpi::ExecuteLine(session, "STAT:HIST? 86402") + "\n";
  ASSERT_GT(static_cast<qsizetype>(block.size()), scpi::Server::kMaxUnsent);
  ASSERT_EQ(block.substr(0, 2), "#7");

  struct Case {
    const char* name;
    std::string asked;
    std::size_t readUpTo;  // the client stops reading after this many bytes
    bool dropped;
    const char* reason;
  };
  const Case cases[] = {
      {"read whole", "STAT:HIST? 86402\n", std::string::npos, false, ""},
      {"read whole, then more", "STAT:HIST? 86402\n*OPC?\n", std::string::npos, false, ""},
      {"stops reading", "STAT:HIST? 86402\n", 200000, true, "took none of its answers for 30 s"},
      {"asks twice, reads none", "STAT:HIST? 86402\nSTAT:HIST? 86402\n", 0, true,
       "does not read its answers"},
  };
  server_->SetIdleSeconds(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    LogTally tally;
    const int fd = Connect(4096);
    Send(fd, c.asked);
    const std::string expected = c.asked.find("*OPC?") != std::string::npos ? block + "1\n" : block;
    std::string got;
    bool closed = false;
    const std::size_t stopAt = std::min(c.readUpTo, expected.size());
    Pump([&] {
      if (got.size() < stopAt) got += Take(fd, &closed);
      if (stopAt == 0) return tally.Taken() == 1 && server_->ClientCount() == 0;
      return closed || got.size() >= stopAt;
    });
    if (!c.dropped) {
      EXPECT_FALSE(closed);
      EXPECT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected);
    } else {
      // A stalled client is given its time first.
      AdvanceVirtualClock(scpi::Server::kStallSeconds - 1);
      server_->CloseIdleConnections();
      if (std::string(c.reason).starts_with("took none")) {
        EXPECT_EQ(server_->ClientCount(), 1);
        AdvanceVirtualClock(1);
        server_->CloseIdleConnections();
      }
      EXPECT_EQ(server_->ClientCount(), 0);
      tally.Update();
      ASSERT_EQ(tally.reasons.size(), 1u);
      EXPECT_TRUE(tally.reasons[0].starts_with(c.reason)) << tally.reasons[0];
    }
    Close(fd);
    ASSERT_TRUE(Pump([&] { return server_->ClientCount() == 0; }));
  }
}

}  // namespace
