// "Preset Configuration Loaded" tells whether the last restored setup is in effect exactly: it
// is undimmed by every restore (start-up, File > Open, the EEPROM user area) and dimmed by the
// supervisor at the first frequency change after it, by hand or by a remote client, every time.
#include <string>

#include "remote/commands.h"
#include "persist/settings.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"

namespace {

class SetupLoadedTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_setup_loaded_"));
    PopupHandler popups;
    popups.fileSelect = [this](const std::string&, const std::string&, const std::string&,
                               const std::string&, int, std::string* path) {
      *path = chosen_;
      return VAL_EXISTING_FILE_SELECTED;
    };
    popups.message = [this](const std::string& title, const std::string& text) {
      messages_ += title + ": " + text + "\n";
    };
    SetPopupHandler(popups);
  }
  void TearDown() override {
    BoardTest::TearDown();
    folder_.Leave();
  }

  static void Tick() { FireTimer(panelMain, PANELMAIN_TIMER); }
  static int Dimmed() {
    int v = -1;
    GetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, &v);
    return v;
  }
  static std::string Shown() {
    std::string s;
    GetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, &s);
    return s;
  }
  static void Menu(int item) { CallMenuCallback(GetPanelMenuBar(panelMain), item); }

  std::string chosen_;
  std::string messages_;
  testsupport::WorkingFolder folder_;
};

TEST_F(SetupLoadedTest, UndimmedAfterEveryRestoreAndDimmedByTheNextFrequencyChange) {
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 12.0);
  ASSERT_EQ(SaveSettings("lab.cfg"), 1);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 10.0);
  ASSERT_EQ(SaveSettings("settings.cfg"), 1);
  chosen_ = (folder_.path() / "lab.cfg").string();

  // Start-up: restored, then the supervisor brings the board up with it.
  ASSERT_EQ(RestoreAtStartup(), 0);
  for (int i = 0; i < 3; ++i) Tick();
  ASSERT_EQ(MainI(PANELMAIN_USB_ALIVE), 1);
  EXPECT_EQ(Dimmed(), 0) << "bringing the board up is no change of the setup";

  // Open, change, open again: each open undims, each change after it dims.
  for (double f : {5.0, 6.0, 7.0}) {
    SCOPED_TRACE(f);
    Menu(MENUBAR_MENU1_OPEN);
    EXPECT_EQ(MainD(PANELMAIN_FREQUENCY), 12.0);
    for (int i = 0; i < 2; ++i) Tick();
    EXPECT_EQ(Dimmed(), 0) << "applying the opened file is no change of it";
    EXPECT_EQ(Shown(), "lab.cfg");
    ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, f), 0);
    EXPECT_EQ(Dimmed(), 0) << "dimmed by the supervisor's tick";
    Tick();
    EXPECT_EQ(Dimmed(), 1);
  }

  // A change made just before an open, within the same half second, does not dim the
  // setup opened after it.
  ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 8.0), 0);
  Menu(MENUBAR_MENU1_OPEN);
  Tick();
  EXPECT_EQ(Dimmed(), 0);

  // The board's EEPROM user area: the load names it; a remote frequency change dims.
  Menu(MENUBAR_EEPROM_saveEEPROM);
  ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, 9.0), 0);
  Tick();
  ASSERT_EQ(Dimmed(), 1);
  Menu(MENUBAR_EEPROM_readEEPROM);
  EXPECT_EQ(messages_, "");
  EXPECT_EQ(MainD(PANELMAIN_FREQUENCY), 12.0);
  Tick();
  EXPECT_EQ(Dimmed(), 0);
  EXPECT_EQ(Shown(), "board EEPROM");
  scpi::Session session;
  EXPECT_EQ(scpi::ExecuteLine(session, "FREQ 3GHZ;:SYST:ERR?"), "0,\"No error\"");
  EXPECT_EQ(MainD(PANELMAIN_FREQUENCY), 3.0);
  Tick();
  EXPECT_EQ(Dimmed(), 1);

  // The output B divider changes the frequency the board puts out as well.
  Menu(MENUBAR_MENU1_OPEN);
  Tick();
  ASSERT_EQ(Dimmed(), 0);
  ASSERT_EQ(OperatorSelectIndex(panelMain, PANELMAIN_B_DIVIDER, 2), 0);
  Tick();
  EXPECT_EQ(Dimmed(), 1);
}

}  // namespace
