// The user guide: rendered at build time beside the program with every picture it shows, and
// opened in the desktop's browser by the Help panel's User Guide button.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/file_text.h"

namespace {

namespace fs = std::filesystem;

// Globals outlive the fixture object, so SetUp resets both before each test.
std::vector<std::string> gOpened;
// The answer Record gives its caller; false plays a desktop that fails to open the guide.
bool gOpens = true;
bool Record(const std::string& url) {
  gOpened.push_back(url);
  return gOpens;
}

class UserGuideTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    gOpened.clear();
    gOpens = true;
    PopupHandler h;
    h.message = [this](const std::string& t, const std::string& m) {
      boxes_.push_back(t + "|" + m);
    };
    SetPopupHandler(std::move(h));
  }
  void TearDown() override {
    // Runs even when a failed ASSERT ends a test early, so Record does not stay installed for
    // later tests.
    SetUrlOpener(nullptr);
    BoardTest::TearDown();
  }
  std::vector<std::string> boxes_;
};

TEST_F(UserGuideTest, TheRenderedGuideHoldsEveryPanelAndItsPictures) {
  const std::string path = UserGuidePath();
  ASSERT_FALSE(path.empty()) << "the build renders guide/guide.html beside the program";
  const std::string page = ReadFile(path);
  for (const char* heading :
       {"The main panel", "The menus", "The More panel", "The Help panel",
        "The debug panel (service use)", "Factory programming and the port cycle",
        "Remote control, in short"}) {
    // The closing tag rules out mere mentions in the text, while the lone ">" lets the h2 tag
    // carry attributes.
    EXPECT_NE(page.find(std::string(">") + heading + "</h2>"), std::string::npos) << heading;
  }
  // Matches only when alt comes first and src follows directly; group 1 is the picture's path,
  // taken relative to the page's folder.
  const std::regex picture("<img alt=\"[^\"]*\" src=\"([^\"]+)\"");
  int pictures = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), picture);
       it != std::sregex_iterator(); ++it) {
    ++pictures;
    const fs::path file = fs::path(path).parent_path() / (*it)[1].str();
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  // Without this, a page where the pattern matches nothing would pass, as the loop would check no
  // file.
  EXPECT_GE(pictures, 5) << "a picture of each panel and of the history";
}

TEST_F(UserGuideTest, TheHelpPanelsButtonOpensItInTheBrowser) {
  SetUrlOpener(Record);
  OperatorClick(panelHelp, PANELHELP_USER_GUIDE);
  ASSERT_EQ(gOpened.size(), 1u);
  EXPECT_EQ(gOpened[0], "file://" + UserGuidePath());
  EXPECT_TRUE(boxes_.empty());
  // Nothing to open it with: the operator learns where the guide is.
  gOpens = false;
  OperatorClick(panelHelp, PANELHELP_USER_GUIDE);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find(UserGuidePath()), std::string::npos) << boxes_[0];
  SetUrlOpener(nullptr);
  OperatorClick(panelHelp, PANELHELP_USER_GUIDE);
  // boxes_ is not cleared in between: one message from the refused opening plus one from the null
  // opener.
  EXPECT_EQ(boxes_.size(), 2u);
}

}  // namespace
