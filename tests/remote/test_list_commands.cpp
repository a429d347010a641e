// The list mode over the remote port: the table's commands and their answers, every refusal
// (nothing changed), INIT with *OPC? and *WAI as a pending operation while other sessions are
// served, the OPERation bits, triggers and the record's block.
#include <QCoreApplication>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock/list.h"
#include "remote/commands.h"
#include "remote/dispatcher.h"
#include "support/board_fixture.h"

namespace {

// A channel that keeps its answers.
class Client : public scpi::Channel {
 public:
  Client() : Channel("test") {}
  std::vector<std::string> answers;

 protected:
  void Answered(const std::string& response) override {
    if (!response.empty()) answers.push_back(response);
  }
};

class ListCommandsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
    board().ClearLogs();
  }

  std::string Exec(const std::string& line) { return scpi::ExecuteLine(session_, line); }

  std::vector<int> Errors() {
    std::vector<int> codes;
    for (;;) {
      const int code = std::atoi(Exec("SYST:ERR?").c_str());
      if (code == 0) break;
      codes.push_back(code);
    }
    return codes;
  }

  // Turns the event loop until done() holds, ticking the list's timer as its interval would;
  // false when it never does within the bound.
  static bool Pump(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      if (done()) return true;
      QCoreApplication::processEvents();
      int on = 0;
      double interval = 0;
      GetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_ENABLED, &on);
      GetCtrlAttribute(panelMore, PANELMORE_LIST_TIMER, ATTR_INTERVAL, &interval);
      if (on != 0) {
        AdvanceVirtualClock(interval);
        FireTimer(panelMore, PANELMORE_LIST_TIMER);
      }
    }
    return done();
  }
  // The event loop turned a bounded number of times without the list moving.
  static void Turn() {
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  }

  scpi::Session session_;
};

TEST_F(ListCommandsTest, TheTableTakesUnitsAndAnswersInBaseUnits) {
  struct Case {
    const char* set;
    const char* query;
    const char* answer;
  } const cases[] = {
      {"LIST:FREQ 1 GHZ,2500 MHZ,3.1E9", "LIST:FREQ?", "1000000000,2500000000,3100000000"},
      {"SOUR:LIST:FREQ 12.5GHZ", "SOURce1:LIST:FREQuency?", "12500000000"},
      {"LIST:FREQ 1GHZ,2GHZ,3GHZ", "LIST:POIN?", "3"},
      {"LIST:FREQ 1GHZ,2GHZ,3GHZ", "LIST:FREQ:POIN?", "3"},
      {"LIST:DWEL 500 MS", "LIST:DWEL?", "0.5"},
      {"LIST:DWEL 1,2,86400", "LIST:DWEL:POIN?", "3"},
      {"LIST:AMPL 2.5,2600 MV,2.7", "LIST:AMPL?", "2.5,2.6,2.7"},
      {"LIST:AMPL", "LIST:AMPL?", "9.91e37"},
      {"LIST:AMPL", "LIST:AMPL:POIN?", "0"},
      {"LIST:COUN INF", "LIST:COUN?", "9.9e+37"},
      {"LIST:COUN 3", "LIST:COUN?", "3"},
      {"FREQ:MODE LIST", "FREQ:MODE?", "LIST"},
      {"FREQ:MODE FIX", "FREQ:MODE?", "CW"},
      {"TRIG:SOUR BUS", "TRIG:SOUR?", "BUS"},
      {"TRIG:SEQ:SOUR IMMediate", "TRIG:SOUR?", "IMM"},
      // The rate divider keeps its own header beside the trigger's.
      {"TRIG:DIV 12", "TRIG:DIV?", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(Exec(c.set), "");
    EXPECT_EQ(Exec(c.query), c.answer);
    EXPECT_TRUE(Errors().empty());
  }
}

// Refused: the error, and neither the table nor the board changed.
TEST_F(ListCommandsTest, RefusalsChangeNothing) {
  std::string tooMany = "LIST:FREQ 1e9";
  for (std::size_t i = 0; i < list::kMaxPoints; ++i) tooMany += ",1e9";
  struct Case {
    const char* name;
    std::string before;  // run first, its errors not counted
    std::string line;
    int error;
  };
  const Case cases[] = {
      {"a point out of range", "", "LIST:FREQ 1GHZ,30GHZ,2GHZ", scpi::kDataOutOfRange},
      {"a point below the range", "", "LIST:FREQ 10 MHZ", scpi::kDataOutOfRange},
      {"more than 1000 points", "", tooMany, scpi::kTooMuchData},
      {"a dwell out of range", "", "LIST:DWEL 1,90000", scpi::kDataOutOfRange},
      {"an amplitude out of range", "", "LIST:AMPL 2.5,5", scpi::kDataOutOfRange},
      {"a count of 0", "", "LIST:COUN 0", scpi::kDataOutOfRange},
      {"an unknown mode", "", "FREQ:MODE SWEEP", scpi::kIllegalParameterValue},
      {"a dwell list of neither one nor one per point", "LIST:DWEL 1,2", "INIT",
       scpi::kSettingsConflict},
      {"INIT in CW mode", "FREQ:MODE CW", "INIT", scpi::kSettingsConflict},
      {"INIT with the outputs off", "OUTP OFF", "INIT", scpi::kSettingsConflict},
      {"INIT while the staircase runs", "SWE ON", "INIT", scpi::kSettingsConflict},
      {"INIT while a list runs", "INIT", "INIT", scpi::kSettingsConflict},
      {"the staircase while a list runs", "INIT", "SWE ON", scpi::kSettingsConflict},
      {"a trigger with nothing waiting", "", "*TRG", scpi::kTriggerIgnored},
      {"TRIG with nothing waiting", "", "TRIG", scpi::kTriggerIgnored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("*RST;OUTP ON;FREQ:MODE LIST;LIST:FREQ 1GHZ,2GHZ,3GHZ;LIST:DWEL 0.5;LIST:AMPL");
    if (!c.before.empty()) Exec(c.before);
    Errors();
    const std::string table =
        Exec("LIST:FREQ?;DWEL?;AMPL?;COUN?;:FREQ:MODE?;:SWE?;:STAT:OPER:COND?");
    board().ClearLogs();
    Exec(c.line);
    EXPECT_EQ(Errors(), std::vector<int>{c.error});
    EXPECT_EQ(Exec("LIST:FREQ?;DWEL?;AMPL?;COUN?;:FREQ:MODE?;:SWE?;:STAT:OPER:COND?"), table);
    EXPECT_TRUE(board().SpiLog().empty());
  }
  // Without a list at all.
  list::ResetListState();
  Exec("OUTP ON;FREQ:MODE LIST;INIT");
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kSettingsConflict});
}

// INIT;*OPC? answers once the list has run to its end; the session is held meanwhile and
// other sessions are served. *WAI holds the rest of its line the same way.
TEST_F(ListCommandsTest, OpcAndWaiWaitForTheListWhileOthersAreServed) {
  Client a, b;
  a.Submit("FREQ:MODE LIST;LIST:FREQ 1GHZ,2GHZ,3GHZ;LIST:DWEL 0.5");
  a.Submit("INIT;*OPC?");
  ASSERT_TRUE(Pump([&] { return list::Busy() && a.session.held; }));
  b.Submit("FREQ?;:STAT:OPER:COND?");
  ASSERT_TRUE(Pump([&] { return !b.answers.empty(); }));
  EXPECT_TRUE(list::Busy()) << "b was served while the list ran";
  EXPECT_TRUE(a.answers.empty());
  const int cond = std::atoi(b.answers[0].substr(b.answers[0].find(';') + 1).c_str());
  EXPECT_NE(cond & scpi::kOperSweeping, 0);
  // A's next line waits behind its *OPC?.
  a.Submit("LIST:POIN?");
  ASSERT_TRUE(Pump([&] { return !list::Busy(); }));
  ASSERT_TRUE(Pump([&] { return a.answers.size() == 2; }));
  EXPECT_EQ(a.answers[0], "1");
  EXPECT_EQ(a.answers[1], "3");
  EXPECT_EQ(list::Records().size(), 3u);

  // *WAI: what follows it on the line runs after the list, and sees its last point.
  a.answers.clear();
  a.Submit("FREQ?;INIT;*WAI;FREQ?");
  ASSERT_TRUE(Pump([&] { return !a.answers.empty(); }));
  EXPECT_EQ(a.answers[0], "3000000000;3000000000");
  EXPECT_FALSE(list::Busy());

  // ABORt from another session ends the wait too.
  a.answers.clear();
  a.Submit("LIST:DWEL 100;:INIT;*OPC?");
  ASSERT_TRUE(Pump([&] { return a.session.held; }));
  Turn();
  EXPECT_TRUE(a.answers.empty());
  b.Submit("ABOR");
  ASSERT_TRUE(Pump([&] { return !a.answers.empty(); }));
  EXPECT_EQ(a.answers[0], "1");
  EXPECT_EQ(list::Records().size(), 1u);
}

// *OPC holds nothing: the session goes on, and its operation-complete event comes when the
// list ends (asked many times, it is kept once).
TEST_F(ListCommandsTest, OpcSetsItsEventWhenTheListEnds) {
  Client a;
  a.Submit("FREQ:MODE LIST;LIST:FREQ 1GHZ,2GHZ;LIST:DWEL 0.2;:INIT;*OPC;*OPC;*ESR?");
  ASSERT_TRUE(Pump([&] { return !a.answers.empty(); }));
  // (The first session of a run also sees the power-on event, bit 7.)
  EXPECT_EQ(std::atoi(a.answers[0].c_str()) & scpi::kEsrOperationComplete, 0);
  EXPECT_TRUE(list::Busy());
  EXPECT_FALSE(a.session.held);
  ASSERT_TRUE(Pump([] { return !list::Busy(); }));
  a.Submit("*ESR?;*ESR?");
  ASSERT_TRUE(Pump([&] { return a.answers.size() == 2; }));
  EXPECT_EQ(a.answers[1], std::to_string(scpi::kEsrOperationComplete) + ";0");
}

// A session that goes while it waits is forgotten; the list goes on to its end.
TEST_F(ListCommandsTest, ASessionGoneWhileItWaitsIsForgotten) {
  auto a = std::make_unique<Client>();
  a->Submit("FREQ:MODE LIST;LIST:FREQ 1GHZ,2GHZ;LIST:DWEL 0.2;:INIT;*OPC?");
  ASSERT_TRUE(Pump([&] { return a->session.held; }));
  a.reset();
  ASSERT_TRUE(Pump([] { return !list::Busy(); }));
  Client b;
  b.Submit("*OPC?");
  ASSERT_TRUE(Pump([&] { return !b.answers.empty(); }));
  EXPECT_EQ(b.answers[0], "1");
}

// The trigger: waiting for it is OPERation bit 5, running bit 3; both latch as events.
TEST_F(ListCommandsTest, TheBusTriggerAndTheOperationBits) {
  struct Case {
    const char* trigger;
  } const cases[] = {{"*TRG"}, {"TRIG"}, {"TRIG:SEQ:IMM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    Exec("*CLS;FREQ:MODE LIST;LIST:FREQ 1GHZ,2GHZ;LIST:DWEL 0.1;:TRIG:SOUR BUS;:INIT");
    EXPECT_EQ(Exec("STAT:OPER:COND?"), std::to_string(scpi::kOperWaitingForTrigger));
    Turn();
    EXPECT_EQ(list::CurrentStep(), 0);
    Exec(c.trigger);
    EXPECT_EQ(Exec("STAT:OPER:COND?"), std::to_string(scpi::kOperSweeping));
    ASSERT_TRUE(Pump([] { return !list::Busy(); }));
    EXPECT_EQ(Exec("STAT:OPER:COND?"), "0");
    const int events = std::atoi(Exec("STAT:OPER?").c_str());
    EXPECT_NE(events & scpi::kOperWaitingForTrigger, 0);
    EXPECT_NE(events & scpi::kOperSweeping, 0);
    EXPECT_TRUE(Errors().empty());
  }
}

// LIST:RESult? is a definite-length block of the record's CSV; *RST stops a running list and
// leaves list mode.
TEST_F(ListCommandsTest, TheRecordBlockAndReset) {
  Exec("FREQ:MODE LIST;LIST:FREQ 1.234GHZ,2GHZ;LIST:DWEL 0.1;LIST:COUN 2;:INIT");
  ASSERT_TRUE(Pump([] { return !list::Busy(); }));
  const std::string block = Exec("LIST:RES?");
  ASSERT_GE(block.size(), 3u);
  ASSERT_EQ(block[0], '#');
  const int digits = block[1] - '0';
  const std::size_t length = std::stoul(block.substr(2, digits));
  const std::string text = block.substr(2 + digits);
  EXPECT_EQ(text.size(), length);
  EXPECT_EQ(text, list::RecordsCsv());
  EXPECT_EQ(text.rfind(list::CsvHeader(), 0), 0u);
  int lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 1 + 4);

  Exec("LIST:COUN INF;:INIT");
  ASSERT_TRUE(Pump([] { return list::CurrentStep() == 2; }));
  Exec("*RST");
  EXPECT_FALSE(list::Busy());
  EXPECT_EQ(Exec("FREQ:MODE?;:LIST:COUN?;:TRIG:SOUR?"), "CW;1;IMM");
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
