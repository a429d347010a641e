// Notices to the operator from below the panels: cancelled when nobody shows them, otherwise
// handed to the hook installed, with the typed answer cut to the length asked.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/notice.h"

namespace {

const std::array<std::string, 3> kButtons = {"Program C", "Program D", ""};

// The installed hook is shared state that outlives a test, and the hooks made here capture test
// locals by reference. Clearing it on both sides keeps one test's lambdas from being called in
// another.
class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetNoticeHook({}); }
  void TearDown() override { SetNoticeHook({}); }
};

TEST_F(NoticeTest, WithoutAHookEveryNoticeIsCancelled) {
  NoticeMessage("Error", "nobody sees this");
  // Both outputs start non-empty, so the checks show that a cancelled notice clears them instead
  // of leaving the old text.
  std::string response = "left over";
  EXPECT_EQ(NoticeAsk("Program", "Default SN: 42", kButtons, &response, 3), 0);
  EXPECT_EQ(response, "");
  std::string path = "/left/over";
  EXPECT_FALSE(NoticeOpenFile("Choose a file to open", "", "*.cfg", &path));
  EXPECT_EQ(path, "");
}

TEST_F(NoticeTest, TheHookSeesEachNoticeAndItsAnswersComeBack) {
  std::vector<std::string> seen;
  std::string typed = "12345";
  std::string file = "/tmp/sn.cfg";
  NoticeHook hook;
  hook.message = [&](const std::string& title, const std::string& text) {
    seen.push_back(title + "|" + text);
  };
  // The hook ignores max and hands back all five characters, so the cut from "12345" to "123" has
  // to happen in NoticeAsk after the hook returns.
  hook.ask = [&](const std::string& title, const std::string& text,
                 const std::array<std::string, 3>& buttons, std::string* response, int max) {
    seen.push_back(title + "|" + text + "|" + buttons[0] + "|" + buttons[1] + "|" + buttons[2] +
                   "|" + std::to_string(max));
    *response = typed;
    return 2;
  };
  hook.openFile = [&](const std::string& title, const std::string& folder,
                      const std::string& pattern, std::string* path) {
    seen.push_back(title + "|" + folder + "|" + pattern);
    *path = file;
    return true;
  };
  SetNoticeHook(hook);

  NoticeMessage("Error", "Cannot read EEPROM!");
  std::string response;
  EXPECT_EQ(NoticeAsk("Program", "Default SN: 42", kButtons, &response, 3), 2);
  EXPECT_EQ(response, "123") << "a longer answer is cut to the length asked";
  std::string path;
  EXPECT_TRUE(NoticeOpenFile("Choose a file to open", "", "*.cfg", &path));
  EXPECT_EQ(path, "/tmp/sn.cfg");
  // One entry per notice, in call order, shows that each call reached its hook once and that
  // title, labels and limit were passed on unchanged.
  EXPECT_EQ(seen, (std::vector<std::string>{"Error|Cannot read EEPROM!",
                                            "Program|Default SN: 42|Program C|Program D||3",
                                            "Choose a file to open||*.cfg"}));

  // A dialog that says "chosen" but names no file chose nothing.
  file.clear();
  // The lambda holds a reference to file, so it now returns true with an empty path. The false
  // result therefore comes from NoticeOpenFile checking the path itself.
  EXPECT_FALSE(NoticeOpenFile("Choose a file to open", "", "*.cfg", &path));

  // The hook replaced comes back to be put back afterwards.
  NoticeHook previous = ExchangeNoticeHook({});
  // The exchange leaves no hook installed, so the last entry changes through the returned copy but
  // not through NoticeMessage.
  ASSERT_TRUE(previous.message);
  previous.message("Error", "again");
  EXPECT_EQ(seen.back(), "Error|again");
  NoticeMessage("Error", "nobody sees this");
  EXPECT_EQ(seen.back(), "Error|again");
}

}  // namespace
