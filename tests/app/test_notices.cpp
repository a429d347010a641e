// What the levels below the panels log and ask reaches the operator through the panels: the
// debug panel's log keeps the transport's lines while it is shown, and notices become the
// panel library's pop-ups with the dialogs' exact texts and answers.
#include <string>
#include <vector>

#include "core/notice.h"
#include "support/board_fixture.h"

namespace {

class PanelNoticeTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    PopupHandler h;
    h.message = [this](const std::string& title, const std::string& text) {
      seen_.push_back("message|" + title + "|" + text);
    };
    h.generic = [this](const std::string& title, const std::string& text,
                       const std::string buttons[3], std::string* response, int max) {
      seen_.push_back("generic|" + title + "|" + text + "|" + buttons[0] + "|" + buttons[1] + "|" +
                      buttons[2] + "|" + std::to_string(max));
      *response = typed_;
      return button_;
    };
    h.fileSelect = [this](const std::string& title, const std::string& dir, const std::string& spec,
                          const std::string& types, int button, std::string* path) {
      seen_.push_back("file|" + title + "|" + dir + "|" + spec + "|" + types + "|" +
                      std::to_string(button));
      *path = path_;
      return fileResult_;
    };
    SetPopupHandler(h);
  }

  std::vector<std::string> seen_;
  std::string typed_;
  int button_ = VAL_GENERIC_POPUP_BTN1;
  std::string path_;
  int fileResult_ = VAL_NO_FILE_SELECTED;
};

TEST_F(PanelNoticeTest, NoticesArePopUps) {
  NoticeMessage("Error", "Cannot read EEPROM!");

  typed_ = "0421";  // the dialog takes what is typed; the answer is cut to the length asked
  button_ = VAL_GENERIC_POPUP_BTN2;
  std::string response;
  EXPECT_EQ(NoticeAsk("Program", "Default SN: 42", {"C", "D", ""}, &response, 3), 2);
  EXPECT_EQ(response, "042");

  std::string path;
  EXPECT_FALSE(NoticeOpenFile("Choose a file to open", "", "*.cfg", &path));  // cancelled
  path_ = "/tmp/sn.cfg";
  fileResult_ = VAL_EXISTING_FILE_SELECTED;
  EXPECT_TRUE(NoticeOpenFile("Choose a file to open", "", "*.cfg", &path));
  EXPECT_EQ(path, "/tmp/sn.cfg");
  // A path too long for the pop-up's buffer would name another file: nothing is chosen.
  path_ = "/tmp/" + std::string(300, 'x');
  EXPECT_FALSE(NoticeOpenFile("Choose a file to open", "", "*.cfg", &path));

  const std::string file = "file|Choose a file to open||*.cfg||" + std::to_string(VAL_LOAD_BUTTON);
  EXPECT_EQ(seen_,
            (std::vector<std::string>{"message|Error|Cannot read EEPROM!",
                                      "generic|Program|Default SN: 42|C|D||3", file, file, file}));
}

// The debug panel's "Go" with the driver versions on: the lines go to its log; without a
// driver each failed query says so in its own message box.
TEST_F(PanelNoticeTest, DriverVersionsReachTheDebugPanelsLogAndItsFailuresThePopUps) {
  OpenBoard();
  for (int routine : {PANELDEBUG_PLL, PANELDEBUG_SWITCHES, PANELDEBUG_RATE_DIV_DUMP,
                      PANELDEBUG_FIX_REVISION, PANELDEBUG_PROG_USB}) {
    SetCtrlVal(panelDebug, routine, 0);
  }
  SetCtrlVal(panelDebug, PANELDEBUG_SHOW_DRIVER_VER, 1);
  CB_Debug(panelMain, PANELDEBUG_DEBUG_BUTTON, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(Log(), "") << "kept only while the debug panel is shown";

  ShowLog();
  CB_Debug(panelMain, PANELDEBUG_DEBUG_BUTTON, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(Log().rfind("D2xx DLL Version Number: ", 0), 0u) << Log();
  EXPECT_NE(Log().find("\nDriver version = "), std::string::npos) << Log();
  EXPECT_TRUE(seen_.empty());

  SetFtDriver(nullptr);
  CB_Debug(panelMain, PANELDEBUG_DEBUG_BUTTON, EVENT_COMMIT, nullptr, 0, 0);
  SetFtDriver(&board());
  EXPECT_EQ(seen_, (std::vector<std::string>{"message|Error|Error reading library version\n",
                                             "message|Error|error reading driver version\n"}));
}

}  // namespace
