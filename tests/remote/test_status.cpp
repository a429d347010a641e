// The status reporting a test rack polls: the IEEE 488.2 status byte and its enables, the
// SCPI OPERation and QUEStionable registers with their bits, the mandatory common queries, and
// the parameter forms (DEFault, UP/DOWN, the suffix 1) a driver for many instruments uses.
#include <cstdlib>
#include <string>
#include <vector>

#include "remote/commands.h"
#include "support/board_fixture.h"

namespace {

class ScpiStatusTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    SetSerialFilter("");
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
    Exec("*CLS");
  }

  std::string Exec(const std::string& line) { return scpi::ExecuteLine(session_, line); }

  // The error codes queued so far, oldest first; the queue is emptied.
  std::vector<int> Errors() {
    std::vector<int> codes;
    for (;;) {
      const int code = std::atoi(Exec("SYST:ERR?").c_str());
      if (code == 0) break;
      codes.push_back(code);
    }
    return codes;
  }

  int Number(const std::string& query) { return std::atoi(Exec(query).c_str()); }

  scpi::Session session_;
};

TEST_F(ScpiStatusTest, StatusByteSummarizesThroughItsEnables) {
  EXPECT_EQ(Exec("*STB?"), "0");
  Exec("FROB");
  // An error waits in the queue; the event status summary needs its enable.
  EXPECT_EQ(Number("*STB?"), scpi::kStbErrorAvailable);
  EXPECT_EQ(Exec("*ESE 32;*ESE?"), "32");
  EXPECT_EQ(Number("*STB?"), scpi::kStbErrorAvailable | scpi::kStbEventStatus);
  // The master summary is the status byte AND the service request enable.
  EXPECT_EQ(Exec("*SRE 32;*SRE?"), "32");
  EXPECT_EQ(Number("*STB?"),
            scpi::kStbErrorAvailable | scpi::kStbEventStatus | scpi::kStbMasterSummary);
  EXPECT_EQ(Exec("*SRE 255;*SRE?"), "191");  // bit 6 cannot be enabled
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kUndefinedHeader});
  EXPECT_EQ(Exec("*ESR?"), std::to_string(scpi::kEsrCommandError));
  EXPECT_EQ(Number("*STB?"), 0);

  // An answer not yet sent is a message available (and, enabled, requests service).
  EXPECT_EQ(Exec("*IDN?;*STB?").substr(Exec("*IDN?").size() + 1),
            std::to_string(scpi::kStbMessageAvailable | scpi::kStbMasterSummary));

  struct Refusal {
    const char* line;
    int code;
  };
  const Refusal refusals[] = {
      {"*ESE 256", scpi::kDataOutOfRange},     {"*SRE -1", scpi::kDataOutOfRange},
      {"*ESE ON", scpi::kDataTypeError},       {"*ESE", scpi::kMissingParameter},
      {"*ESE? 1", scpi::kParameterNotAllowed}, {"*TST", scpi::kUndefinedHeader},
  };
  for (const Refusal& r : refusals) {
    Exec(r.line);
    EXPECT_EQ(Errors(), std::vector<int>{r.code}) << r.line;
  }
  EXPECT_EQ(Exec("*ESE?;*SRE?"), "32;191");
}

TEST_F(ScpiStatusTest, SelfTestAsksTheBoardAndOptionsAreNone) {
  EXPECT_EQ(Exec("*TST?;*OPT?"), "0;0");
  // A synthesizer that does not read back the configured board's marker fails the check.
  board().Lmx().SetReg(112, 0x1234);
  EXPECT_EQ(Exec("*TST?"), "1");
  board().Unplug();
  closeUsb();
  EXPECT_EQ(Exec("*TST?"), "1");
  EXPECT_EQ(Errors(), std::vector<int>{});
}

TEST_F(ScpiStatusTest, OperationRegisterLatchesSettlingSweepingAndDrift) {
  EXPECT_EQ(Exec("STAT:OPER:COND?;STAT:OPER?"), "0;0");
  Exec("FREQ 5 GHZ");
  EXPECT_EQ(Number("STAT:OPER?"), scpi::kOperSettling);
  EXPECT_EQ(Number("STAT:OPER?"), 0);  // reading clears the events
  // A change that does not move the frequency does not settle.
  Exec("DATA:AMPL 2.5");
  EXPECT_EQ(Number("STAT:OPER:EVEN?"), 0);

  Exec("STAT:OPER:ENAB 264;*SRE 128");
  Exec("FREQ:STOP 6 GHZ;:SWE:DWEL 1;:SWE ON");
  ASSERT_EQ(Errors(), std::vector<int>{});
  EXPECT_EQ(Number("STAT:OPER:COND?"), scpi::kOperSweeping);
  EXPECT_EQ(Number("*STB?"), scpi::kStbOperation | scpi::kStbMasterSummary);
  Exec("SWE OFF;:DRIF ON");
  EXPECT_EQ(Number("STAT:OPER:COND?"), scpi::kOperDrift);
  EXPECT_EQ(Number("STAT:OPER?"), scpi::kOperSweeping | scpi::kOperDrift);
  Exec("DRIF OFF");
  EXPECT_EQ(Exec("STAT:OPER:COND?;STAT:OPER?;STAT:OPER:ENAB?"), "0;0;264");

  // *CLS clears the events, STATus:PRESet the enables.
  Exec("FREQ 6 GHZ;*CLS");
  EXPECT_EQ(Number("STAT:OPER?"), 0);
  Exec("STAT:PRES");
  EXPECT_EQ(Exec("STAT:OPER:ENAB?;STAT:QUES:ENAB?"), "0;0");
  Exec("STAT:OPER:ENAB 32768");
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kDataOutOfRange});
}

TEST_F(ScpiStatusTest, QuestionableRegisterReportsUnlockTemperatureAndNoBoard) {
  EXPECT_EQ(Exec("STAT:QUES:COND?;STAT:QUES?"), "0;0");
  Exec("STAT:QUES:ENAB 560");

  board().Lmx().SetReg(74, 0);  // lock detect reads "unlocked"
  EXPECT_EQ(Number("STAT:QUES:COND?"), scpi::kQuesFrequency);
  EXPECT_EQ(Number("*STB?"), scpi::kStbQuestionable);
  EXPECT_EQ(Number("STAT:QUES?"), scpi::kQuesFrequency);

  // 600 reads as 95 degrees, above the synthesizer's rated 85.
  board().Lmx().SetTemperatureCode(600);
  EXPECT_EQ(Number("STAT:QUES:COND?"), scpi::kQuesFrequency | scpi::kQuesTemperature);
  EXPECT_EQ(Number("STAT:QUES?"), scpi::kQuesTemperature);  // only the new rising edge

  board().Unplug();
  closeUsb();
  EXPECT_EQ(Number("STAT:QUES:COND?"), scpi::kQuesNoBoard);
  EXPECT_EQ(Number("STAT:QUES:EVEN?"), scpi::kQuesNoBoard);
  EXPECT_EQ(Errors(), std::vector<int>{});
}

TEST_F(ScpiStatusTest, ErrorAllEmptiesTheQueueAtOnce) {
  EXPECT_EQ(Exec("SYST:ERR:ALL?"), "0,\"No error\"");
  Exec("FROB;:FREQ 99 GHZ");
  EXPECT_EQ(Exec("SYST:ERR:ALL?"), "-113,\"Undefined header\",-222,\"Data out of range\"");
  EXPECT_EQ(Exec("SYST:ERR:COUN?"), "0");
}

TEST_F(ScpiStatusTest, DefaultUpDownAndTheSuffixOne) {
  struct Case {
    const char* line;
    const char* answer;
    std::vector<int> errors;
  };
  const Case cases[] = {
      {"FREQ 3 GHZ;FREQ DEF;FREQ?", "10000000000", {}},
      {"FREQ? DEF;DATA2:AMPL? DEF", "10000000000;2.9", {}},
      {"DATA:AMPL 2.5;DATA:AMPL DEFAULT;DATA:AMPL?", "2.9", {}},
      {"TRIG:DIV 4;TRIG:DIV DEF;TRIG:DIV?", "16", {}},
      {"FREQ 5 GHZ;FREQ:STEP 1 MHZ;:FREQ UP;FREQ?", "5001000000", {}},
      {"FREQ DOWN;FREQ DOWN;FREQ?", "4999000000", {}},
      {"FREQ MAX;FREQ UP;FREQ?", "22600000000", {scpi::kDataOutOfRange}},
      {"FREQ MIN;FREQ DOWN;FREQ?", "50000000", {scpi::kDataOutOfRange}},
      {"DATA:AMPL UP;DATA:AMPL?", "2.9", {scpi::kDataTypeError}},
      {"SOUR1:FREQ 2 GHZ;:SOURCE1:FREQUENCY:CW?", "2000000000", {}},
      {"SOUR1:DATA2:AMPL 2.6;:SOUR:DATA2:AMPL?", "2.6", {}},
      {"OUTP1 ON;:OUTP1?;:OUTP1:CLOC:DIV?", "1;1", {}},
      {"SOUR2:FREQ?", "", {scpi::kUndefinedHeader}},
      {"OUTP2?", "", {scpi::kUndefinedHeader}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.line), c.answer) << c.line;
    EXPECT_EQ(Errors(), c.errors) << c.line;
  }
}

}  // namespace
