// The periodic supervisor, tick by tick on the simulated board: finding and bringing up a
// board, adapting the main panel to it, losing and finding it again, and the lock watch.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <QWidget>

#include "persist/settings.h"
#include "ui/qt/view.h"
#include "signal/dac.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"

namespace {

namespace fs = std::filesystem;

bool IsRegisterWrite(const sim::SpiFrame& f, int reg) {
  return f.mosi.size() == 3 && f.mosi[0] == reg;
}
bool IsRegisterRead(const sim::SpiFrame& f, int reg) {
  return !f.mosi.empty() && f.mosi[0] == (0x80 | reg);
}

class SupervisorTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // The bring-up reads the register image from the working folder.
    ASSERT_TRUE(folder_.Enter("prbs_supervisor_"));
    waitingFlag = 1;
  }

  void TearDown() override {
    BoardTest::TearDown();
    folder_.Leave();
  }

  static void Tick() { FireTimer(panelMain, PANELMAIN_TIMER); }

  static int Val(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
  }
  static int Attr(int panel, int control, int attribute) {
    int v = -1;
    GetCtrlAttribute(panel, control, attribute, &v);
    return v;
  }
  static std::string Title() {
    std::string t;
    GetPanelAttribute(panelMain, ATTR_TITLE, &t);
    return t;
  }
  static double AmplitudeLimit(int control) {
    double v = 0;
    GetCtrlAttribute(panelMain, control, ATTR_MAX_VALUE, &v);
    return v;
  }

  // Takes the board away and puts the given one in its place, ticking once in between.
  void Replug(const sim::BoardInfo& next) {
    board().Unplug();
    Tick();
    board().SetBoards({next});
    board().Plug();
  }

  int CountFrames(int csLine, bool (*match)(const sim::SpiFrame&, int), int reg) {
    int n = 0;
    for (const auto& f : board().SpiLog(csLine)) n += match(f, reg) ? 1 : 0;
    return n;
  }

  // A connected board whose synthesizer reports "not locked".
  void Unlock() { board().Lmx().SetReg(74, 0x4000); }

 private:
  testsupport::WorkingFolder folder_;
};

const sim::BoardInfo kBoardC25{'C', "ZORV_KELDORC", "SN0025"};
const sim::BoardInfo kBoardC30{'C', "ZORV_KELDORC", "SN0030"};
const sim::BoardInfo kBoardD{'D', "ZORV_KELDORD", "SN0032"};

TEST_F(SupervisorTest, WithoutBoardBlinksAndLeavesPanelAlone) {
  board().SetBoards({});
  const std::string startTitle = Title();
  const int visible0 = Attr(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE);
  for (int i = 1; i <= 4; ++i) {
    Tick();
    EXPECT_EQ(Attr(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE), (visible0 + i) % 2)
        << "tick " << i;
    EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 0);
  }
  EXPECT_EQ(Title(), startTitle);
  EXPECT_EQ(board().OpenCount(), 0);
  EXPECT_EQ(waitingFlag, 1);

  // The discard event at exit is not a tick.
  const int counter = tickCounter;
  CBTimer(panelMain, PANELMAIN_TIMER, EVENT_DISCARD, nullptr, 0, 0);
  EXPECT_EQ(tickCounter, counter);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE), visible0 % 2);
}

// Without a board the window says so, with what is looked for and the usual causes, and so
// does standard error, once a run; "Init USB..." keeps blinking.
TEST_F(SupervisorTest, WithoutBoardTheWindowAndStandardErrorSayWhy) {
  static std::vector<std::string> logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        logged.push_back(text.toStdString());
      });
  AttachQtView();
  DisplayPanel(panelMain);
  QWidget* window = ViewWindow(panelMain);
  ASSERT_NE(window, nullptr);
  const int heightWithBoard = window->height();
  board().SetBoards({});
  const int visible0 = Attr(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE);
  for (int i = 1; i <= 3; ++i) {
    Tick();
    EXPECT_EQ(Attr(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE), (visible0 + i) % 2);
  }
  std::string hint;
  GetCtrlVal(panelMain, PANELMAIN_T_NO_BOARD, &hint);
  for (const char* part :
       {"No board found", "ZORV_KELDORC, ZORV_KELDORC_V2, ZORV_KELDORD or ZORV_KELDORD_V2",
        "plugged in", "udev rule 70-prbsgen.rules", "prbsgen --simulate"}) {
    EXPECT_NE(hint.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(Attr(panelMain, PANELMAIN_T_NO_BOARD, ATTR_VISIBLE), 1);
  QWidget* shown = ViewWidget(panelMain, PANELMAIN_T_NO_BOARD);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_GE(window->height(), shown->geometry().bottom()) << "the window grew to show it";
  EXPECT_GT(window->height(), heightWithBoard);
  auto hintLines = [] {
    int n = 0;
    for (const std::string& l : logged) n += l.find("No board found") != std::string::npos;
    return n;
  };
  EXPECT_EQ(hintLines(), 1);

  // A board: the hint goes, the window is as before. Gone again: the hint is back, the log
  // keeps quiet.
  board().SetBoards({kBoardC30});
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_T_NO_BOARD, ATTR_VISIBLE), 0);
  EXPECT_EQ(window->height(), heightWithBoard);
  board().Unplug();
  Tick();
  Tick();
  EXPECT_EQ(Attr(panelMain, PANELMAIN_T_NO_BOARD, ATTR_VISIBLE), 1);
  EXPECT_GT(window->height(), heightWithBoard);
  EXPECT_EQ(hintLines(), 1);
  qInstallMessageHandler(previous);
  DetachQtView();
}

TEST_F(SupervisorTest, CBoardIsBroughtUpAndThePanelAdapted) {
  board().SetBoards({kBoardC25});
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 1.0f);
  Tick();

  EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  EXPECT_EQ(waitingFlag, 0);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE), 0);
  EXPECT_EQ(Title(), "ZORV_KELDORC V1.3.0");
  std::string label, serial;
  GetCtrlAttribute(panelMain, PANELMAIN_USB_ALIVE, ATTR_LABEL_TEXT, &label);
  GetCtrlVal(panelMain, PANELMAIN_SERIAL_NUMBER, &serial);
  EXPECT_EQ(label, "ZORV_KELDORC");
  EXPECT_EQ(serial, "0025");
  EXPECT_EQ(BoardSerial(), 25);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_eye_out, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_prbs7_out, ATTR_VISIBLE), 1);
  EXPECT_NEAR(AmplitudeLimit(PANELMAIN_DATA_AMPLITUDE), 2.8, 1e-6);
  EXPECT_NEAR(AmplitudeLimit(PANELMAIN_DATA_AMPLITUDE_DEL), 2.8, 1e-6);

  // The chips were set up and received what the panel shows.
  EXPECT_EQ(board().Lmx().Reg(112), kBoardMarker);
  EXPECT_TRUE(board().Dac().Powered());
  EXPECT_EQ(board().Dac().Code(0), 999);  // PHASE_SHIFT 1.000 V
  // Blinking stops once a board was found.
  Tick();
  EXPECT_EQ(Attr(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE), 0);
}

// The amplitude limit follows the serial numbers of every board connected in the run.
struct AmplitudeCase {
  std::vector<std::string> serials;  // connected one after the other
  double limit;
  int serial;  // board serial number at the end
};

class SupervisorAmplitudeTest : public SupervisorTest,
                                public ::testing::WithParamInterface<AmplitudeCase> {};

TEST_P(SupervisorAmplitudeTest, LimitFollowsBoardsOfTheRun) {
  const AmplitudeCase& c = GetParam();
  for (size_t i = 0; i < c.serials.size(); ++i) {
    const sim::BoardInfo info{'C', "ZORV_KELDORC", c.serials[i]};
    if (i == 0) {
      board().SetBoards({info});
    } else {
      Replug(info);
    }
    Tick();
    ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1) << c.serials[i];
  }
  EXPECT_NEAR(AmplitudeLimit(PANELMAIN_DATA_AMPLITUDE), c.limit, 1e-6);
  EXPECT_NEAR(AmplitudeLimit(PANELMAIN_DATA_AMPLITUDE_DEL), c.limit, 1e-6);
  EXPECT_EQ(BoardSerial(), c.serial);
}

INSTANTIATE_TEST_SUITE_P(
    Serials, SupervisorAmplitudeTest,
    ::testing::Values(AmplitudeCase{{"SN0030"}, 3.3, 30}, AmplitudeCase{{"SN0025"}, 2.8, 25},
                      AmplitudeCase{{"SN0025", "SN0030"}, 2.8, 30},
                      AmplitudeCase{{"SN0023"}, 3.3, 23}, AmplitudeCase{{"SN0024"}, 2.8, 24},
                      AmplitudeCase{{"SN0027"}, 2.8, 27}, AmplitudeCase{{"SN0028"}, 3.3, 28},
                      AmplitudeCase{{"SN0036"}, 2.8, 36}, AmplitudeCase{{"SN0037"}, 3.3, 37},
                      AmplitudeCase{{"SN0038"}, 2.8, 38},
                      // A negative number counts as large.
                      AmplitudeCase{{"-5"}, 2.8, -5},
                      // No leading number: the previous board's number stays.
                      AmplitudeCase{{"SN0031", "SNX7"}, 3.3, 31},
                      AmplitudeCase{{"SN0026", "SNX7"}, 2.8, 26}),
    // The serials in connection order, e.g. SN0025_SN0030 (a sign shown as Minus).
    [](const auto& info) {
      std::string name;
      for (const std::string& serial : info.param.serials) {
        if (!name.empty()) name += '_';
        for (char c : serial) name += c == '-' ? std::string("Minus") : std::string(1, c);
      }
      return name;
    });

// Amplitudes above the resource's 3.14 V maximum, restored before any board is known, are kept
// and applied once the board's maximum is set, limited to it.
struct HeldAmplitudeCase {
  const char* serial;
  bool operatorMoves;  // the operator sets DATA_AMPLITUDE before the board appears
  float amplitude, amplitudeDel;
  int code, codeDel;  // DAC codes of channels 1 and 3
};
void PrintTo(const HeldAmplitudeCase& c, std::ostream* os) {
  *os << c.serial << (c.operatorMoves ? " after the operator's change" : "");
}

class SupervisorHeldAmplitudeTest : public SupervisorTest,
                                    public ::testing::WithParamInterface<HeldAmplitudeCase> {};

TEST_P(SupervisorHeldAmplitudeTest, RestoredAmplitudeAppliedAtBringUp) {
  const HeldAmplitudeCase& c = GetParam();
  std::ofstream("settings.cfg") << "ZORV_KELDOR_C/D V1.3.0\nFREQUENCY 10.0000\nB_DIVIDER 0\n"
                                   "OUT_A_POWER 7\nOUT_B_POWER 7\nCLOCKOUT_MUTE 1\n"
                                   "DATA_SELECT 0\nPHASE_SHIFT 2.700\nDATA_AMPLITUDE 3.200\n"
                                   "PHASE_SHIFT_DEL 2.700\nDATA_AMPLITUDE_DEL 3.250\n"
                                   "DIVIDER_4726 16\nALL_ENABLE 1\nEXTERNAL_FS 0\n";
  ASSERT_EQ(RestoreSettings("settings.cfg"), 0);
  // Saved again before any board: the values come back as they were.
  ASSERT_EQ(SaveSettings("again.cfg"), 1);
  std::ifstream again("again.cfg");
  const std::string saved((std::istreambuf_iterator<char>(again)), {});
  EXPECT_NE(saved.find("DATA_AMPLITUDE 3.200\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("DATA_AMPLITUDE_DEL 3.250\n"), std::string::npos) << saved;

  if (c.operatorMoves) {
    ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.5), 0);
  }
  board().SetBoards({{'C', "ZORV_KELDORC", c.serial}});
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  EXPECT_FLOAT_EQ(MainF(PANELMAIN_DATA_AMPLITUDE), c.amplitude);
  EXPECT_FLOAT_EQ(MainF(PANELMAIN_DATA_AMPLITUDE_DEL), c.amplitudeDel);
  EXPECT_EQ(board().Dac().Code(1), c.code);
  EXPECT_EQ(board().Dac().Code(3), c.codeDel);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SupervisorHeldAmplitudeTest,
    ::testing::Values(HeldAmplitudeCase{"SN0030", false, 3.2f, 3.25f, 3199, 3249},
                      // A low-amplitude board: limited to its 2.8 V (code 2799).
                      HeldAmplitudeCase{"SN0025", false, 2.8f, 2.8f, 2799, 2799},
                      // The operator's own setting wins over the held value.
                      HeldAmplitudeCase{"SN0030", true, 2.5f, 3.25f, 2499, 3249}));

TEST_F(SupervisorTest, DVariantLabelsStayForALaterCBoard) {
  board().SetBoards({kBoardD});
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_eye_out, ATTR_VISIBLE), 0);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_prbs7_out, ATTR_VISIBLE), 0);
  EXPECT_EQ(Title(), "ZORV_KELDORD V1.3.0");

  auto expectDLabels = [] {
    std::string l0, l1;
    int v0 = -1, v1 = -1;
    GetLabelFromIndex(panelMain, PANELMAIN_DATA_SELECT, 0, &l0);
    GetLabelFromIndex(panelMain, PANELMAIN_DATA_SELECT, 1, &l1);
    GetValueFromIndex(panelMain, PANELMAIN_DATA_SELECT, 0, &v0);
    GetValueFromIndex(panelMain, PANELMAIN_DATA_SELECT, 1, &v1);
    EXPECT_EQ(l0, "PRBS9p");
    EXPECT_EQ(l1, "PRBS10");
    EXPECT_EQ(v0, 0);
    EXPECT_EQ(v1, 1);
  };
  expectDLabels();

  Replug(kBoardC30);
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_eye_out, ATTR_VISIBLE), 1);
  EXPECT_EQ(Attr(panelMain, PANELMAIN_prbs7_out, ATTR_VISIBLE), 1);
  expectDLabels();
}

TEST_F(SupervisorTest, NoPollKeepsTheBusQuietAndCountsAsLocked) {
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  SetCtrlVal(panelDebug, PANELDEBUG_DEBUG_NOREADS, 1);
  Unlock();
  board().Lmx().SetReg(112, 0);  // a marker check would now reopen the board
  board().ClearLogs();
  for (int i = 0; i < 5; ++i) Tick();

  EXPECT_TRUE(board().TransferLog().empty());
  EXPECT_EQ(Val(panelDebug, PANELDEBUG_LOCK), 1);
  EXPECT_EQ(board().OpenCount(), 1);
  EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
}

TEST_F(SupervisorTest, ExternalClockSkipsPresenceCheckAndRelockButPollsLock) {
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  SetCtrlVal(panelMain, PANELMAIN_EXTERNAL_FS, 1);
  Unlock();
  board().Lmx().SetReg(112, 0);
  board().ClearLogs();
  for (int i = 0; i < 4; ++i) Tick();

  EXPECT_EQ(board().OpenCount(), 1);
  EXPECT_EQ(CountFrames(10, IsRegisterRead, 112), 0);
  EXPECT_EQ(CountFrames(10, IsRegisterRead, 74), 4);
  EXPECT_EQ(CountFrames(10, IsRegisterWrite, 0), 0);
  EXPECT_EQ(Val(panelDebug, PANELDEBUG_LOCK), 0);
}

// Relock only while the internal clock is in use: outputs on, synthesizer not powered down.
struct RelockCase {
  const char* name;
  int powerDown;
  int allEnable;
  bool relock;
};

class SupervisorRelockTest : public SupervisorTest,
                             public ::testing::WithParamInterface<RelockCase> {};

TEST_P(SupervisorRelockTest, ResetBitOnlyWhenClockInUse) {
  const RelockCase& c = GetParam();
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  SetCtrlVal(panelDebug, PANELDEBUG_POWERDOWN, c.powerDown);
  SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, c.allEnable);
  Unlock();
  const int r0 = board().Lmx().Reg(0);
  board().ClearLogs();
  Tick();

  EXPECT_EQ(Val(panelDebug, PANELDEBUG_LOCK), 0);
  const std::vector<sim::SpiFrame> frames = board().SpiLog(10);
  std::vector<int> r0Writes;
  for (const auto& f : frames) {
    if (IsRegisterWrite(f, 0)) r0Writes.push_back(f.mosi[1] << 8 | f.mosi[2]);
  }
  if (c.relock) {
    ASSERT_EQ(r0Writes.size(), 1u);
    EXPECT_EQ(r0Writes[0], r0 | 2);
    EXPECT_EQ(R0Image(), r0 | 2);
    unsigned short shown = 0;
    GetCtrlVal(panelDebug, PANELDEBUG_R0, &shown);
    EXPECT_EQ(shown, r0 | 2);
  } else {
    EXPECT_TRUE(r0Writes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Conditions, SupervisorRelockTest,
                         ::testing::Values(RelockCase{"InUse", 0, 1, true},
                                           RelockCase{"PoweredDown", 1, 1, false},
                                           RelockCase{"Muted", 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisorTest, LockedSynthesizerIsLeftAlone) {
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  board().ClearLogs();
  Tick();
  EXPECT_EQ(Val(panelDebug, PANELDEBUG_LOCK), 1);
  EXPECT_EQ(CountFrames(10, IsRegisterRead, 74), 1);
  EXPECT_EQ(CountFrames(10, IsRegisterWrite, 0), 0);
}

TEST_F(SupervisorTest, UnplugAndReplugApplyThePanelOfThatMoment) {
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  board().Unplug();
  Tick();
  EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 0);

  // The operator keeps working while the board is away.
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 1.0f);
  SetCtrlVal(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.5f);
  Tick();
  EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 0);

  board().Plug();
  Tick();
  EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  EXPECT_EQ(board().OpenCount(), 2);
  EXPECT_EQ(board().Lmx().Reg(112), kBoardMarker);
  EXPECT_EQ(board().Dac().Code(0), 999);   // 1.000 V
  EXPECT_EQ(board().Dac().Code(1), 2499);  // 2.500 V
}

TEST_F(SupervisorTest, LostMarkerReopensTheBoardInTheSameTick) {
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  board().Lmx().SetReg(112, 0);
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 1.5f);
  // The marker is compared every second tick; the board must never be seen absent.
  for (int i = 0; i < 2 && board().OpenCount() == 1; ++i) {
    Tick();
    EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  }
  EXPECT_EQ(board().OpenCount(), 2);
  EXPECT_EQ(usb_connectQ(), 1);
  EXPECT_EQ(board().Lmx().Reg(112), kBoardMarker);
  EXPECT_EQ(board().Dac().Code(0), 1499);
  // Configured again, the board stays open.
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(board().OpenCount(), 2);
}

TEST_F(SupervisorTest, MarkerIsComparedEverySecondTick) {
  Tick();
  ASSERT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  Tick();  // the first comparison: the counter reaches 2 on the tick after the bring-up
  board().ClearLogs();
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_EQ(CountFrames(10, IsRegisterRead, 112), 3);
  EXPECT_EQ(CountFrames(10, IsRegisterRead, 74), 6);
}

TEST_F(SupervisorTest, ServesTheFrequencyEntryRequests) {
  board().SetBoards({});
  SetActiveCtrl(panelMain, PANELMAIN_DATA_SELECT);
  SetSetupChanged(true);
  SetRefocusRequest(true);
  Tick();
  EXPECT_EQ(Attr(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED), 1);
  EXPECT_FALSE(SetupChanged());
  EXPECT_EQ(GetActiveCtrl(panelMain), PANELMAIN_FREQUENCY);
  EXPECT_FALSE(RefocusRequested());

  // The request is served once: a fresh load (undimmed) stays so on the next tick.
  SetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, 0);
  SetActiveCtrl(panelMain, PANELMAIN_DATA_SELECT);
  Tick();
  EXPECT_EQ(Attr(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED), 0);
  EXPECT_EQ(GetActiveCtrl(panelMain), PANELMAIN_DATA_SELECT);
}

// The first look for the board comes at start-up, not with the first tick, and a board that
// appears is looked for at once. What goes over the wire is the same as when the tick finds it.
TEST_F(SupervisorTest, FirstLookAtStartUpBringsTheBoardUpAtOnce) {
  const double start = Timer();
  LookForBoard();
  const std::vector<sim::Transfer> look = board().TransferLog();
  ASSERT_FALSE(look.empty());
  // Only the open's own settling wait comes before the first transfer.
  const double lookDelay = look.front().time - start;
  EXPECT_LT(lookDelay, 0.01);
  EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  EXPECT_EQ(waitingFlag, 0);
  EXPECT_EQ(board().Lmx().Reg(112), kBoardMarker);
  Tick();  // the first tick finds the board up: no second bring-up
  EXPECT_EQ(board().OpenCount(), 1);
  const std::vector<sim::Transfer> withTick = board().TransferLog();

  // The same start without the look: the first tick brings the board up, and the bytes of the
  // bring-up and of that tick's lock watch are the look's followed by the tick's.
  closeUsb();
  ResetProgramState();
  waitingFlag = 1;
  board().PowerCycleChips();
  board().ClearLogs();
  const double tickStart = Timer();
  Tick();
  const std::vector<sim::Transfer> tickOnly = board().TransferLog();
  ASSERT_FALSE(tickOnly.empty());
  EXPECT_NEAR(tickOnly.front().time - tickStart, lookDelay, 1e-9);  // the same waits before it
  ASSERT_EQ(tickOnly.size(), withTick.size());
  for (std::size_t i = 0; i < tickOnly.size(); ++i) {
    EXPECT_EQ(tickOnly[i].write, withTick[i].write) << "transfer " << i;
    EXPECT_EQ(tickOnly[i].bytes, withTick[i].bytes) << "transfer " << i;
  }
}

TEST_F(SupervisorTest, LookFindsAPluggedBoardWithoutATickAndKeepsOutOfAnExit) {
  board().SetBoards({});
  LookForBoard();
  EXPECT_EQ(board().OpenCount(), 0);
  EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 0);

  board().SetBoards({kBoardC25});
  SuspendTimerCallbacks();  // an exit under way: nothing is opened any more
  LookForBoard();
  EXPECT_EQ(board().OpenCount(), 0);
  ResumeTimerCallbacks();

  const double plugged = Timer();
  board().ClearLogs();
  LookForBoard();  // as the device watch calls it when the device appears
  EXPECT_EQ(board().OpenCount(), 1);
  EXPECT_EQ(Val(panelMain, PANELMAIN_USB_ALIVE), 1);
  ASSERT_FALSE(board().TransferLog().empty());
  EXPECT_LT(board().TransferLog().front().time - plugged, 0.01);  // not half a second later
  // With a board open a look leaves the bus alone.
  board().ClearLogs();
  LookForBoard();
  EXPECT_TRUE(board().TransferLog().empty());
  EXPECT_EQ(board().OpenCount(), 1);
}

}  // namespace
