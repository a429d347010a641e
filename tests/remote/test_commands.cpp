// The command tree on a simulated board brought up by the supervisor: settings reach the same
// controls and the same bus bytes as an operator's change, refusals change nothing, and the
// error queue, common commands and file commands behave as an instrument's do.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/apply.h"
#include "remote/commands.h"
#include "sim/chips.h"
#include "persist/settings.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"

namespace {

namespace fs = std::filesystem;

class ScpiTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_scpi_"));
    dir_ = folder_.path();
    SetSerialFilter("");
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
    board().ClearLogs();
  }

  void TearDown() override {
    SetSerialFilter("");
    BoardTest::TearDown();
    folder_.Leave();
  }

  std::string Exec(const std::string& line) { return scpi::ExecuteLine(session_, line); }

  // The error codes queued so far, oldest first; the queue is emptied.
  std::vector<int> Errors() {
    std::vector<int> codes;
    for (;;) {
      const std::string e = Exec("SYST:ERR?");
      const int code = std::atoi(e.c_str());
      if (code == 0) break;
      codes.push_back(code);
    }
    return codes;
  }

  // Bytes the bridge was sent since the logs were cleared, one write after the other.
  std::vector<std::vector<uint8_t>> Writes() {
    std::vector<std::vector<uint8_t>> w;
    for (const sim::Transfer& t : board().TransferLog()) {
      if (t.write) w.push_back(t.bytes);
    }
    return w;
  }

  scpi::Session session_;
  fs::path dir_;  // the working folder

 private:
  testsupport::WorkingFolder folder_;
};

TEST_F(ScpiTest, SettingsReachTheirControls) {
  struct Case {
    const char* line;
    int panelResource;
    int control;
    double value;
  };
  const Case cases[] = {
      {"FREQ 1.234 GHZ", PANELMAIN, PANELMAIN_FREQUENCY, 1.234},
      {"FREQ 1234 MHZ", PANELMAIN, PANELMAIN_FREQUENCY, 1.234},
      {"freq 1.5E9", PANELMAIN, PANELMAIN_FREQUENCY, 1.5},
      {":SOURce:FREQuency:CW MAX", PANELMAIN, PANELMAIN_FREQUENCY, 22.6},
      {"FREQ:STAR 3GHZ", PANELMAIN, PANELMAIN_FREQUENCY, 3},
      {"FREQ:STEP 25 MHZ", PANELMAIN, PANELMAIN_FREQUENCY_STEP, 0.025},
      {"FREQ:STOP 12 GHZ", PANELMORE, PANELMORE_END_FREQ, 12},
      {"FREQ:RES 1 KHZ", PANELMORE, PANELMORE_EXTRA_PRECISION, 1000},
      {"SWE:DWEL 500 MS", PANELMORE, PANELMORE_STAIRCASE_INTERVAL, 0.5},
      {"PATT PRBS15", PANELMAIN, PANELMAIN_DATA_SELECT, 1},
      {"DATA:AMPL 2.5", PANELMAIN, PANELMAIN_DATA_AMPLITUDE, 2.5},
      {"DATA2:AMPL 2600 MV", PANELMAIN, PANELMAIN_DATA_AMPLITUDE_DEL, 2.6},
      {"DATA1:PHAS 1.25", PANELMAIN, PANELMAIN_PHASE_SHIFT, 1.25},
      {"SOUR:DATA2:PHAS MIN", PANELMAIN, PANELMAIN_PHASE_SHIFT_DEL, 0.3},
      {"CLOC:POW 3", PANELMAIN, PANELMAIN_OUT_A_POWER, 3},
      // The clock output starts muted, its controls dimmed: it is turned on first.
      {"OUTP:CLOC:STAT ON;POW 2", PANELMAIN, PANELMAIN_OUT_B_POWER, 2},
      {"OUTP:CLOC:DIV 8", PANELMAIN, PANELMAIN_B_DIVIDER, 3},
      {"OUTP:CLOC OFF", PANELMAIN, PANELMAIN_CLOCKOUT_MUTE, 1},
      {"TRIG:DIV 127", PANELMAIN, PANELMAIN_DIVIDER_4726, 127},
      {"DRIF:TARG PRBSD", PANELMORE, PANELMORE_DRIFT_TARGET, 1},
      {"DRIF:VAL 0.05", PANELMORE, PANELMORE_DRIFT_VALUE, 0.05},
      {"DRIF:STEP 10", PANELMORE, PANELMORE_DRIFT_STEPS, 10},
      {"CLOC:SOUR EXT", PANELMAIN, PANELMAIN_EXTERNAL_FS, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.line), "") << c.line;
    EXPECT_EQ(Errors(), std::vector<int>{}) << c.line;
    double v = -1;
    GetCtrlVal(c.panelResource == PANELMAIN ? panelMain : panelMore, c.control, &v);
    EXPECT_NEAR(v, c.value, 1e-6) << c.line;
  }
}

TEST_F(ScpiTest, QueriesAnswerInBaseUnits) {
  struct Case {
    const char* line;
    const char* answer;
  };
  const Case cases[] = {
      {"*IDN?", "ZORV,ZORV20-C,SN0031,1.3.0"},
      {"FREQ?", "10000000000"},
      {"FREQ? MIN;FREQ? MAX", "50000000;22600000000"},
      {"FREQ:STEP?", "100000000"},
      {"DATA:AMPL?;DATA2:PHAS?", "2.9;2.7"},
      {"PATT?", "PRBS7"},
      {"OUTP?;OUTP:CLOC?;OUTP:CLOC:DIV?", "1;0;1"},
      {"CLOC:SOUR?", "INT"},
      {"FREQ:RES?", "1000000"},
      {"TRIG:DIV?", "16"},
      {"DRIF?;DRIF:TARG?;DRIF:VAL?;DRIF:STEP?", "0;PRBS;0.01;1"},
      {"SWE?;SWE:DWEL?", "0;1"},
      {"STAT:BOAR?;STAT:LOCK?", "1;1"},
      {"SYST:ERR?", "0,\"No error\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Exec(c.line), c.answer) << c.line;
  const double celsius = std::atof(Exec("STAT:TEMP?").c_str());
  EXPECT_GT(celsius, -60);
  EXPECT_LT(celsius, 150);
}

TEST_F(ScpiTest, RefusalsQueueTheirCodeAndChangeNothing) {
  struct Case {
    std::string line;
    int code;
  };
  const Case cases[] = {
      {"FREQ 30 GHZ", scpi::kDataOutOfRange},
      {"FREQ 10 MHZ", scpi::kDataOutOfRange},
      {"DATA:AMPL 3.5", scpi::kDataOutOfRange},
      {"OUTP:CLOC:POW 8", scpi::kDataOutOfRange},
      {"TRIG:DIV 257", scpi::kDataOutOfRange},
      {"FREQ 1 V", scpi::kInvalidSuffix},
      {"FREQ", scpi::kMissingParameter},
      {"FREQ 1,2", scpi::kParameterNotAllowed},
      {"FREQ ON", scpi::kDataTypeError},
      {"FROB 1", scpi::kUndefinedHeader},
      {"PATT:RES?", scpi::kUndefinedHeader},
      {"STAT:BOAR 1", scpi::kUndefinedHeader},
      {"*IDN", scpi::kUndefinedHeader},
      {"DATA3:AMPL 2.5", scpi::kHeaderSuffixOutOfRange},
      {"OUTP:CLOC:DIV 3", scpi::kIllegalParameterValue},
      {"FREQ:RES 5 KHZ", scpi::kIllegalParameterValue},
      {"PATT PRBS9P", scpi::kIllegalParameterValue},  // a D board's pattern
      {"OUTP MAYBE", scpi::kInvalidCharacterData},
      {"CLOC:SOUR 1", scpi::kDataTypeError},
      {std::string("FREQ 5\0GHZ", 10), scpi::kInvalidCharacter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.line), "") << c.line;
    EXPECT_EQ(Errors(), std::vector<int>{c.code}) << c.line;
  }
  EXPECT_NEAR(MainD(PANELMAIN_FREQUENCY), 10, 1e-12);
  EXPECT_NEAR(MainF(PANELMAIN_DATA_AMPLITUDE), 2.9f, 1e-6);
  EXPECT_EQ(MainI(PANELMAIN_OUT_B_POWER), 7);
  EXPECT_EQ(MainI(PANELMAIN_DIVIDER_4726), 16);
  EXPECT_TRUE(board().TransferLog().empty()) << "a refused command reached the board";
}

// A frequency set remotely is the operator's change: the same bytes, write by write.
TEST_F(ScpiTest, RemoteFrequencyPutsTheOperatorsBytesOnTheWire) {
  Exec("FREQ 5.5 GHZ");
  ASSERT_EQ(Errors(), std::vector<int>{});
  const auto remote = Writes();
  ASSERT_FALSE(remote.empty());

  OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 10, true);  // back to where it started
  board().ClearLogs();
  OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 5.5, true);  // typed in the entry field
  EXPECT_EQ(Writes(), remote);
  EXPECT_NEAR(MainD(PANELMAIN_FREQ_BIG), 5.5, 1e-12);
}

// A remote value is taken as the entry box takes a typed one, to the digits it shows, so what
// FREQ? answers is what the board runs at.
TEST_F(ScpiTest, RemoteValuesKeepTheDigitsTheirControlShows) {
  const std::pair<const char*, const char*> cases[] = {
      {"FREQ 10.0001GHZ;FREQ?", "10000000000"},
      {"FREQ 10.0006GHZ;FREQ?", "10001000000"},
      {"DATA:AMPL 2.4567;DATA:AMPL?", "2.457"},
      {"FREQ:RES 1000;FREQ 10.0001GHZ;FREQ?", "10000100000"},
  };
  for (const auto& [line, answer] : cases) EXPECT_EQ(Exec(line), answer) << line;
  EXPECT_EQ(Errors(), std::vector<int>{});
}

// Toggles change only by a click: asking for the state they are in sends nothing.
TEST_F(ScpiTest, TogglesAreClickedOnlyWhenTheyChange) {
  Exec("OUTP ON");
  EXPECT_TRUE(board().TransferLog().empty());
  Exec("OUTP OFF");
  EXPECT_EQ(MainI(PANELMAIN_ALL_ENABLE), 0);
  const auto remote = Writes();
  ASSERT_FALSE(remote.empty());
  OperatorClick(panelMain, PANELMAIN_ALL_ENABLE);
  board().ClearLogs();
  OperatorClick(panelMain, PANELMAIN_ALL_ENABLE);
  EXPECT_EQ(Writes(), remote);
  EXPECT_EQ(Errors(), std::vector<int>{});
}

// With the outputs off a script still sets up the synthesizer: the values are taken and
// shown, nothing reaches the powered-down chip, and they are written once its enable line is
// high again. A sweep, which would move the frequency, is refused.
TEST_F(ScpiTest, SynthesizerSettingsTakenWhileMutedAreWrittenWhenTheOutputsComeOn) {
  Exec("OUTP OFF;:SWE:DWEL 1");
  board().ClearLogs();
  Exec("FREQ 5 GHZ;:FREQ:STEP 2MHZ;:CLOC:POW 3;:OUTP:CLOC ON;:OUTP:CLOC:POW 2;DIV 4");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_TRUE(board().TransferLog().empty());
  EXPECT_EQ(Exec("FREQ?;:FREQ:STEP?;:CLOC:POW?;:OUTP:CLOC?;:OUTP:CLOC:POW?;DIV?"),
            "5000000000;2000000;3;1;2;4");
  EXPECT_NEAR(MainD(PANELMAIN_FREQ_BIG), 5, 1e-12);
  Exec("SWE ON");
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kSettingsConflict});
  EXPECT_EQ(MainI(PANELMAIN_ALL_ENABLE), 0);
  EXPECT_TRUE(board().TransferLog().empty());

  const int disabledBefore = board().Lmx().WritesWhileDisabled();
  Exec("OUTP ON");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_EQ(board().Lmx().WritesWhileDisabled(), disabledBefore);
  const sim::Lmx2820Model& lmx = board().Lmx();
  EXPECT_NEAR(lmx.VcoMHz(), 10000, 1e-6);  // 5 GHz from the VCO divided by 2
  EXPECT_TRUE(lmx.Locked());
  EXPECT_EQ(lmx.Reg(79) >> 1 & 7, 3);  // output A power
  EXPECT_EQ(lmx.Reg(79) >> 8 & 1, 0);  // clock output on
  EXPECT_EQ(lmx.Reg(80) >> 6 & 7, 2);  // output B power
  EXPECT_NEAR(MainD(PANELMAIN_B_Freq), 1.25, 1e-12);

  // Where the panel dims a control for another reason than the outputs, it still refuses.
  Exec("OUTP:CLOC OFF;:OUTP:CLOC:POW 5");
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kSettingsConflict});
}

// Every control the synthesizer's write-when-on sequence reads has its remote setting taken
// while the outputs are off, and it reaches the chip when they come on. The cases are looked up
// from that sequence, so a synthesizer setting added to it without a remote case fails here.
struct MutedCase {
  int control;
  const char* set;
  const char* query;
  const char* answer;
  int (*chip)(const sim::Lmx2820Model&);
  int expected;
};

const MutedCase kMutedCases[] = {
    {PANELMAIN_FREQUENCY, "FREQ 5 GHZ", "FREQ?", "5000000000",
     [](const sim::Lmx2820Model& l) { return static_cast<int>(std::lround(l.VcoMHz())); }, 10000},
    // At 10 GHz straight from the VCO: clock/4 is the channel divider 4, code 1.
    {PANELMAIN_B_DIVIDER, "OUTP:CLOC:DIV 4", "OUTP:CLOC:DIV?", "4",
     [](const sim::Lmx2820Model& l) { return l.Reg(32) >> 9 & 7; }, 1},
    {PANELMAIN_OUT_A_POWER, "CLOC:POW 3", "CLOC:POW?", "3",
     [](const sim::Lmx2820Model& l) { return l.Reg(79) >> 1 & 7; }, 3},
    {PANELMAIN_OUT_B_POWER, "OUTP:CLOC ON;:OUTP:CLOC:POW 2", "OUTP:CLOC:POW?", "2",
     [](const sim::Lmx2820Model& l) { return l.Reg(80) >> 6 & 7; }, 2},
    {PANELMAIN_CLOCKOUT_MUTE, "OUTP:CLOC ON", "OUTP:CLOC?", "1",
     [](const sim::Lmx2820Model& l) { return l.Reg(79) >> 8 & 1; }, 0},
};

TEST_F(ScpiTest, EverySynthesizerSettingIsTakenWhileMutedAndWrittenWhenOn) {
  std::vector<int> controls;
  for (const ApplyStep& step : kSynthesizerSteps) {
    controls.push_back(step.control);
    if (step.alsoReads != 0) controls.push_back(step.alsoReads);
  }
  for (int control : controls) {
    const MutedCase* c = nullptr;
    for (const MutedCase& m : kMutedCases) {
      if (m.control == control) c = &m;
    }
    ASSERT_NE(c, nullptr) << "no remote case for synthesizer control " << control;
    SCOPED_TRACE(c->set);
    Exec("*RST;:OUTP OFF");
    board().ClearLogs();
    Exec(c->set);
    EXPECT_EQ(Errors(), std::vector<int>{});
    EXPECT_TRUE(board().TransferLog().empty());
    EXPECT_EQ(Exec(c->query), c->answer);
    Exec("OUTP ON");
    EXPECT_EQ(Errors(), std::vector<int>{});
    EXPECT_EQ(c->chip(board().Lmx()), c->expected);
  }
}

TEST_F(ScpiTest, CompoundLinesKeepTheHeaderPathAndStopAtABrokenCommand) {
  EXPECT_EQ(Exec("FREQ:CW 2GHZ;STEP 10MHZ;CW?;STEP?"), "2000000000;10000000");
  EXPECT_EQ(Errors(), std::vector<int>{});
  // A leading colon goes back to the root; without it, STEP is looked up under OUTP:CLOC.
  EXPECT_EQ(Exec("OUTP:CLOC:STAT ON;POW 5;:FREQ:STEP?;POW?"), "10000000");
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kUndefinedHeader});
  // Nothing after a command that cannot be parsed runs.
  EXPECT_EQ(Exec("FREQ 3GHZ;FREQ 1.2.3;FREQ 4GHZ;FREQ?"), "");
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kSyntaxError});
  EXPECT_NEAR(MainD(PANELMAIN_FREQUENCY), 3, 1e-12);
  // An execution error does not stop the line.
  EXPECT_EQ(Exec("FREQ 99GHZ;FREQ?"), "3000000000");
}

TEST_F(ScpiTest, ErrorQueueStatusRegisterAndClear) {
  EXPECT_EQ(Exec("*ESR?"), "0");
  Exec("FROB");
  Exec("FREQ 99GHZ");
  EXPECT_EQ(Exec("SYST:ERR:COUN?"), "2");
  EXPECT_EQ(Exec("*STB?"), "4");  // error queue not empty; no event enabled for the summary
  EXPECT_EQ(Exec("*ESE 255;*STB?"), "36");  // and the event status summary
  EXPECT_EQ(Exec("*ESR?"), std::to_string(scpi::kEsrCommandError | scpi::kEsrExecutionError));
  EXPECT_EQ(Exec("*ESR?"), "0");  // reading clears it
  EXPECT_EQ(Exec("SYST:ERR?"), "-113,\"Undefined header\"");
  EXPECT_EQ(Exec("SYST:ERR?"), "-222,\"Data out of range\"");
  EXPECT_EQ(Exec("SYST:ERR?"), "0,\"No error\"");

  // A full queue keeps its oldest entries and ends in -350.
  for (int i = 0; i < 20; ++i) Exec("FROB");
  const std::vector<int> codes = Errors();
  ASSERT_EQ(codes.size(), scpi::Session::kQueueSize);
  EXPECT_EQ(codes.front(), scpi::kUndefinedHeader);
  EXPECT_EQ(codes.back(), scpi::kQueueOverflow);

  Exec("FROB");
  Exec("*CLS");
  EXPECT_EQ(Exec("SYST:ERR:COUN?;*ESR?"), "0;0");

  // The detail of an error is kept printable inside its quoted text.
  Exec("MMEM:LOAD:STAT \"a/b\"");
  const std::string e = Exec("SYST:ERR?");
  EXPECT_EQ(e.rfind("-257,\"File name error;", 0), 0u) << e;
}

// *OPC? answers after everything before it reached the board, the pattern reset's waits too.
TEST_F(ScpiTest, OperationCompleteFollowsThePatternResetsWaits) {
  const double start = Timer();
  EXPECT_EQ(Exec("PATT:RES;*OPC?"), "1");
  EXPECT_GE(Timer() - start, 0.1 - 1e-9);  // two 50 ms waits of the reset pulse
  const std::vector<uint8_t> pulse = SwitchBytes();
  ASSERT_EQ(pulse.size(), 3u);
  EXPECT_EQ(pulse[1] & 0x01, 0x01);
  EXPECT_EQ(pulse[2] & 0x01, 0x00);
  EXPECT_EQ(Exec("*WAI;*OPC;*ESR?"), std::to_string(scpi::kEsrOperationComplete));
}

TEST_F(ScpiTest, ResetRestoresTheDefaultsAndAppliesThem) {
  Exec(
      "FREQ 3GHZ;:DATA:AMPL 2.5;:PATT PRBS15;:OUTP:CLOC:STAT ON;DIV 4;:TRIG:DIV 127;:FREQ:RES "
      "1KHZ");
  Exec("DRIF:STEP 5;:DRIF ON;:FREQ:STOP 4GHZ;:SWE ON");
  ASSERT_EQ(Errors(), std::vector<int>{});
  ASSERT_TRUE(DriftRunning());
  board().ClearLogs();

  Exec("*RST");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_FALSE(DriftRunning());
  EXPECT_EQ(
      Exec("FREQ?;DATA:AMPL?;PATT?;OUTP:CLOC?;OUTP:CLOC:DIV?;TRIG:DIV?;FREQ:RES?;DRIF:STEP?;SWE?"),
      "10000000000;2.9;PRBS7;0;1;16;1000000;1;0");
  // The outputs stay off until the script turns them on, with the synthesizer written then.
  EXPECT_EQ(Exec("OUTP?"), "0");
  EXPECT_EQ(board().Levels() >> LINE_EN_2820 & 1, 0);
  const int disabledWrites = board().Lmx().WritesWhileDisabled();
  const int writes = board().Lmx().WritesSeen();
  Exec("OUTP ON");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_GT(board().Lmx().WritesSeen(), writes);
  EXPECT_EQ(board().Lmx().WritesWhileDisabled(), disabledWrites);
  EXPECT_NEAR(board().Lmx().VcoMHz(), 10000, 1e-6);
  int timerOn = 1;
  GetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, &timerOn);
  EXPECT_EQ(timerOn, 0);
  // Applied as the configuration apply does: the DAC holds the default amplitude again.
  EXPECT_FALSE(board().TransferLog().empty());
  EXPECT_EQ(board().Dac().Code(1), board().Dac().Code(3));
}

TEST_F(ScpiTest, IdentityWithoutABoard) {
  board().Unplug();
  closeUsb();
  EXPECT_EQ(Exec("*IDN?;STAT:BOAR?"), "ZORV,ZORV20,0,1.3.0;0");
  EXPECT_EQ(Exec("STAT:LOCK?"), "");
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kHardwareMissing});
  Exec("MEM:STOR:STAT");
  EXPECT_EQ(Errors(), std::vector<int>{scpi::kHardwareMissing});
}

// A setting whose bus transfers fail did not reach the board: the command ends with a
// hardware error in the client's queue (no board at all: hardware missing), and the client
// can still synchronise.
TEST_F(ScpiTest, FailedBusTransfersEndTheCommandWithAHardwareError) {
  struct Case {
    const char* name;
    void (*fault)(sim::SimBoard&);
    int code;
  };
  const Case cases[] = {
      {"I/O error", [](sim::SimBoard& b) { b.InjectWriteStatus(FT_IO_ERROR, 1000); },
       scpi::kHardwareError},
      {"short write", [](sim::SimBoard& b) { b.InjectWriteShort(1); }, scpi::kHardwareError},
      {"unplugged mid-command", [](sim::SimBoard& b) { b.UnplugBeforeTransfer(3); },
       scpi::kHardwareError},
      {"no board",
       [](sim::SimBoard& b) {
         b.Unplug();
         closeUsb();
       },
       scpi::kHardwareMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board().ClearFaults();
    board().Plug();
    if (usb_connectQ() == 0) FireTimer(panelMain, PANELMAIN_TIMER);
    ASSERT_EQ(usb_connectQ(), 1);
    Exec("FREQ 2GHZ");
    ASSERT_EQ(Errors(), std::vector<int>{});
    c.fault(board());
    EXPECT_EQ(Exec("FREQ 3GHZ;*OPC?"), "1");
    EXPECT_EQ(Errors(), std::vector<int>{c.code});
    EXPECT_EQ(Exec("*OPC?;FREQ?"), "1;3000000000");
  }
}

// The board's EEPROM user area holding random bytes (its checksum valid): the load is refused
// as an execution error that says why, and nothing changes; a saved image then loads again.
TEST_F(ScpiTest, EepromImageThatIsNotValidIsRefused) {
  Exec("FREQ 3.5GHZ;:DATA:AMPL 2.5;:MEM:STOR:STAT");
  ASSERT_EQ(Errors(), std::vector<int>{});
  std::vector<uint8_t>& area = board().Eeprom().UserArea();
  const std::vector<uint8_t> saved = area;
  std::mt19937 gen(7);
  for (uint8_t& b : area) b = static_cast<uint8_t>(gen());
  Exec("FREQ 7GHZ;:DATA:AMPL 2.8");
  board().ClearLogs();

  Exec("MEM:LOAD:STAT");
  const std::string error = Exec("SYST:ERR?");
  EXPECT_EQ(error.rfind("-200,\"Execution error;Error: The settings in this board's EEPROM are", 0),
            0u)
      << error;
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_NEAR(MainD(PANELMAIN_FREQUENCY), 7, 1e-9);
  EXPECT_EQ(Exec("DATA:AMPL?"), "2.8");
  EXPECT_TRUE(Writes().empty());

  board().Eeprom().UserArea() = saved;
  Exec("MEM:LOAD:STAT");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_NEAR(MainD(PANELMAIN_FREQUENCY), 3.5, 1e-9);
  EXPECT_EQ(Exec("DATA:AMPL?"), "2.5");
}

TEST_F(ScpiTest, SettingsFilesStayInsideTheWorkingFolder) {
  Exec("FREQ 3.5GHZ");
  Exec("MMEM:STOR:STAT \"bench.cfg\"");
  ASSERT_EQ(Errors(), std::vector<int>{});
  ASSERT_TRUE(fs::is_regular_file(dir_ / "bench.cfg"));
  Exec("FREQ 7GHZ");
  Exec("MMEM:LOAD:STAT 'bench.cfg'");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_NEAR(MainD(PANELMAIN_FREQUENCY), 3.5, 1e-9);
  std::string loaded;
  GetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, &loaded);
  EXPECT_NE(loaded.find("bench"), std::string::npos);

  fs::create_directory(dir_ / "sub");
  fs::create_symlink("/etc/passwd", dir_ / "link.cfg");
  struct Case {
    const char* line;
    int code;
  };
  const Case cases[] = {
      {"MMEM:STOR:STAT \"../escape.cfg\"", scpi::kFileNameError},
      {"MMEM:STOR:STAT \"/tmp/abs.cfg\"", scpi::kFileNameError},
      {"MMEM:STOR:STAT \"sub/x.cfg\"", scpi::kFileNameError},
      {"MMEM:STOR:STAT \"..\"", scpi::kFileNameError},
      {"MMEM:STOR:STAT \"\"", scpi::kFileNameError},
      {"MMEM:STOR:STAT \"sub\"", scpi::kFileNameError},
      {"MMEM:STOR:STAT \"link.cfg\"", scpi::kFileNameError},
      {"MMEM:LOAD:STAT \"link.cfg\"", scpi::kFileNameError},
      {"MMEM:LOAD:STAT \"missing.cfg\"", scpi::kFileNameNotFound},
      {"MMEM:LOAD:STAT \"..\\x.cfg\"", scpi::kFileNameError},
      {"MMEM:LOAD:STAT bench", scpi::kDataTypeError},
      {"MMEM:STOR:STAT \"clockregistry.csv\"", scpi::kFileNameError},
      {"MMEM:STOR:STAT \"notes\"", scpi::kFileNameError},
      {"MMEM:STOR:STAT \".cfg\"", scpi::kFileNameError},
      {"MMEM:LOAD:STAT \"clockregistry.csv\"", scpi::kFileNameError},
  };
  for (const Case& c : cases) {
    Exec(c.line);
    EXPECT_EQ(Errors(), std::vector<int>{c.code}) << c.line;
  }
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.cfg"));
  EXPECT_FALSE(fs::exists("/tmp/abs.cfg"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.cfg"));
  EXPECT_FALSE(fs::exists(dir_ / "notes"));

  // The longest name whose temporary file still fits is stored; a longer one is refused as a
  // name, before anything is written.
  const std::string longest = std::string(MaxSettingsNameLength() - 4, 'n') + ".cfg";
  Exec("MMEM:STOR:STAT \"" + longest + "\"");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_TRUE(fs::is_regular_file(dir_ / longest));
  for (std::size_t length : {MaxSettingsNameLength() + 1, std::size_t{255}}) {
    Exec("MMEM:STOR:STAT \"" + std::string(length - 4, 'x') + ".cfg\"");
    EXPECT_EQ(Errors(), std::vector<int>{scpi::kFileNameError}) << length;
  }
}

TEST_F(ScpiTest, EepromUserAreaRoundTripAndFailureBecomesAnError) {
  Exec("DATA:AMPL 2.45");
  Exec("MEM:STOR:STAT");
  ASSERT_EQ(Errors(), std::vector<int>{});
  Exec("DATA:AMPL 2.9");
  Exec("MEM:LOAD:STAT");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_NEAR(MainF(PANELMAIN_DATA_AMPLITUDE), 2.45f, 1e-3);

  // What the window would show in a message box comes back as the command's error.
  board().FailUserArea(false, true, false);
  Exec("MEM:STOR:STAT");
  const std::string e = Exec("SYST:ERR?");
  EXPECT_EQ(e.rfind("-200,\"Execution error;Error: ", 0), 0u) << e;
}

// With a serial number named, only that board is brought up; the others are left alone.
TEST_F(ScpiTest, SerialFilterDrivesOnlyTheNamedBoard) {
  closeUsb();
  board().SetBoards({{'C', "ZORV_KELDORC", "SN0031"}, {'D', "ZORV_KELDORD", "SN0032"}});
  SetSerialFilter("SN0031");
  FireTimer(panelMain, PANELMAIN_TIMER);
  EXPECT_EQ(Exec("*IDN?"), "ZORV,ZORV20-C,SN0031,1.3.0");
  closeUsb();
  SetSerialFilter("SN0099");
  const int opens = board().OpenCount();
  FireTimer(panelMain, PANELMAIN_TIMER);
  EXPECT_EQ(board().OpenCount(), opens);
  EXPECT_EQ(usb_connectQ(), 0);
  EXPECT_EQ(Exec("*IDN?"), "ZORV,ZORV20,0,1.3.0");
}

}  // namespace
