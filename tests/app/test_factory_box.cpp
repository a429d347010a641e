// Factory programming that cannot surprise, on the simulated board: the box after a programming
// names the identity before and after and says to re-plug; a closed question writes nothing; a
// second Go with ProgUSB still on asks first. And a register import keeps the replaced
// clockregistry.csv as clockregistry.csv.bak.
#include <filesystem>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/file_text.h"
#include "support/working_folder.h"

namespace {

namespace fs = std::filesystem;

class FactoryBoxTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_factory_"));
    board().SetBoards({{'C', "ZORV_KELDORC", "SN0031"}});
    PopupHandler h;
    h.message = [this](const std::string& t, const std::string& m) {
      seen_.push_back("message|" + t + "|" + m);
    };
    h.generic = [this](const std::string& t, const std::string&, const std::string b[3],
                       std::string* response, int) {
      seen_.push_back("ask|" + t + "|" + b[0] + "|" + b[1]);
      if (answers_.empty()) return 0;  // the box closed
      const auto [button, typed] = answers_.front();
      answers_.erase(answers_.begin());
      *response = typed;
      return button;
    };
    h.fileSelect = [this](const std::string&, const std::string&, const std::string&,
                          const std::string&, int, std::string* path) {
      *path = nextFile_;
      return fs::exists(nextFile_) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
    };
    SetPopupHandler(std::move(h));
    SupervisorTick();
    ASSERT_EQ(MainI(PANELMAIN_USB_ALIVE), 1);
  }
  void TearDown() override {
    BoardTest::TearDown();
    folder_.Leave();
  }

  // Go with only ProgUSB on.
  void GoProgramming() {
    for (int routine : {PANELDEBUG_PLL, PANELDEBUG_SWITCHES, PANELDEBUG_RATE_DIV_DUMP,
                        PANELDEBUG_FIX_REVISION, PANELDEBUG_SHOW_DRIVER_VER}) {
      SetCtrlVal(panelDebug, routine, 0);
    }
    SetCtrlVal(panelDebug, PANELDEBUG_PROG_USB, 1);
    ::testing::internal::CaptureStdout();
    OperatorClick(panelDebug, PANELDEBUG_DEBUG_BUTTON);
    ::testing::internal::GetCapturedStdout();
  }
  // The programming closed the board: the supervisor sees it gone, then brings it up again.
  void UntilBack() {
    for (int i = 0; i < 6 && MainI(PANELMAIN_USB_ALIVE) != 0; ++i) SupervisorTick();
    for (int i = 0; i < 6 && MainI(PANELMAIN_USB_ALIVE) != 1; ++i) SupervisorTick();
    ASSERT_EQ(MainI(PANELMAIN_USB_ALIVE), 1);
  }

  std::vector<std::string> seen_;
  std::vector<std::pair<int, std::string>> answers_;
  std::string nextFile_;
  testsupport::WorkingFolder folder_;
};

TEST_F(FactoryBoxTest, AfterProgrammingTheBoxNamesBothIdentitiesAndSaysToReplug) {
  answers_ = {{VAL_GENERIC_POPUP_BTN2, "042"}};  // program as D, serial 042
  GoProgramming();
  ASSERT_EQ(seen_.size(), 2u) << (seen_.empty() ? "" : seen_.back());
  EXPECT_EQ(seen_[0].rfind("ask|Program KELDORC/D FTDI EEPROM to Factory Defaults|", 0), 0u);
  const std::string& box = seen_[1];
  EXPECT_EQ(box.rfind("message|Factory Programming Done|", 0), 0u) << box;
  EXPECT_NE(box.find("Before: variant C, serial SN0031"), std::string::npos) << box;
  EXPECT_NE(box.find("Now: variant D, serial 042"), std::string::npos) << box;
  EXPECT_NE(box.find("Unplug the board and plug it in again"), std::string::npos) << box;
  // The EEPROM holds what the box says.
  EXPECT_EQ(board().Eeprom().Word(97) & 0xFF, 'D');
  EXPECT_EQ(board().Eeprom().Word(99) & 0xFF, '0');
}

TEST_F(FactoryBoxTest, ClosingTheQuestionWritesNothing) {
  const std::vector<uint8_t> before = board().Eeprom().Image();
  answers_ = {};  // the close box (or the window manager's close): button 0
  GoProgramming();
  EXPECT_EQ(board().Eeprom().Image(), before);
  ASSERT_EQ(seen_.size(), 1u) << "no box after a cancelled programming";
  EXPECT_EQ(MainI(PANELMAIN_USB_ALIVE), 1) << "the board stays up";
}

TEST_F(FactoryBoxTest, ASecondGoWithProgUsbStillOnAsksFirst) {
  answers_ = {{VAL_GENERIC_POPUP_BTN2, "042"}};
  GoProgramming();
  UntilBack();
  const std::vector<uint8_t> programmed = board().Eeprom().Image();
  const struct {
    const char* name;
    int answer;  // to "Program again?"
    bool asksToProgram;
  } cases[] = {{"closed", 0, false},
               {"cancel", VAL_GENERIC_POPUP_BTN1, false},
               {"again", VAL_GENERIC_POPUP_BTN2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.clear();
    answers_ = {{c.answer, ""}};
    if (c.asksToProgram) answers_.push_back({0, ""});  // then the programming question closed
    GoProgramming();
    ASSERT_GE(seen_.size(), 1u);
    EXPECT_EQ(seen_[0], "ask|Program Again?|Cancel|Program again");
    const bool asked = seen_.size() > 1 && seen_[1].rfind("ask|Program KELDORC/D", 0) == 0;
    EXPECT_EQ(asked, c.asksToProgram) << (seen_.size() > 1 ? seen_[1] : "");
    EXPECT_EQ(board().Eeprom().Image(), programmed);
  }
}

TEST_F(FactoryBoxTest, RegisterImportKeepsTheReplacedFileAsBak) {
  const fs::path exported = fs::absolute("image.txt");
  nextFile_ = exported.string();
  OperatorClick(panelDebug, PANELDEBUG_IMAGE_EXPORT);
  ASSERT_TRUE(fs::exists(exported));
  const std::string original = ReadFile("clockregistry.csv");
  // A bad file: nothing replaced, no backup made.
  const fs::path bad = fs::absolute("bad.txt");
  WriteFile(bad, "R0\t0x000000\n");
  nextFile_ = bad.string();
  OperatorClick(panelDebug, PANELDEBUG_IMAGE_IMPORT);
  EXPECT_FALSE(fs::exists("clockregistry.csv.bak"));
  EXPECT_FALSE(fs::exists("clockregistry.csv.bak.new"));
  EXPECT_EQ(ReadFile("clockregistry.csv"), original);
  // A good one: the old file kept, and the message says so.
  seen_.clear();
  nextFile_ = exported.string();
  OperatorClick(panelDebug, PANELDEBUG_IMAGE_IMPORT);
  ASSERT_TRUE(fs::exists("clockregistry.csv.bak"));
  EXPECT_EQ(ReadFile("clockregistry.csv.bak"), original);
  EXPECT_FALSE(fs::exists("clockregistry.csv.bak.new"));
  ASSERT_FALSE(seen_.empty());
  EXPECT_NE(seen_.back().find("kept as clockregistry.csv.bak"), std::string::npos) << seen_.back();
  // Again: the .bak is now the file the second import replaced.
  const std::string imported = ReadFile("clockregistry.csv");
  OperatorClick(panelDebug, PANELDEBUG_IMAGE_IMPORT);
  EXPECT_EQ(ReadFile("clockregistry.csv.bak"), imported);
}

}  // namespace
