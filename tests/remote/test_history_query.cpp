// The history over the remote port: STATus:HISTory? [N] as a definite-length block of CSV
// text, and the remote-control marker set by settings that change the generator only.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "history/recorder.h"
#include "remote/commands.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"

namespace {

class HistoryQuery : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_histq_"));
    SetSerialFilter("");
    SupervisorTick();  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
  }
  void TearDown() override {
    BoardTest::TearDown();
    folder_.Leave();
  }
  std::string Exec(const std::string& line) { return scpi::ExecuteLine(session_, line); }

  // The CSV lines of a STATus:HISTory? answer; the block's length must be the text's.
  static std::vector<std::string> BlockLines(const std::string& answer) {
    EXPECT_EQ(answer.substr(0, 1), "#");
    if (answer.size() < 2) return {};
    const int digits = answer[1] - '0';
    const std::size_t length = std::stoul(answer.substr(2, digits));
    const std::string text = answer.substr(2 + digits);
    EXPECT_EQ(text.size(), length);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::string FirstError() { return Exec("SYST:ERR?"); }

  scpi::Session session_;

 private:
  testsupport::WorkingFolder folder_;
};

TEST_F(HistoryQuery, TheNewestSamplesComeAsCsvWithTheRemoteChangesMarked) {
  auto lines = BlockLines(Exec("STAT:HIST?"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\n", history::CsvHeader());
  EXPECT_NE(lines[1].find(",bring-up"), std::string::npos) << lines[1];

  Exec(":FREQ 12GHZ");
  for (int i = 0; i < 3; ++i) SupervisorTick();
  lines = BlockLines(Exec("STATus:HISTory? 5"));
  ASSERT_EQ(lines.size(), 3u);  // only two samples are held
  EXPECT_NE(lines[2].find(",12.000000000,"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(",remote"), std::string::npos) << lines[2];
  EXPECT_EQ(FirstError(), "0,\"No error\"");

  // Status and error-queue commands, queries and saves change nothing of the generator.
  Exec("STAT:PRES;*CLS;STAT:OPER:ENAB 1;FREQ?;STAT:LOCK?");
  for (int i = 0; i < 3; ++i) SupervisorTick();
  EXPECT_EQ(BlockLines(Exec("STAT:HIST? 10")).size(), 3u);
  // *RST does.
  Exec("*RST");
  for (int i = 0; i < 3; ++i) SupervisorTick();
  lines = BlockLines(Exec("STAT:HIST? 1"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(",remote"), std::string::npos) << lines[1];
}

TEST_F(HistoryQuery, AMalformedCountIsRefusedWithTheStandardErrors) {
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"STAT:HIST? 0", "-222"},     {"STAT:HIST? 1000000", "-222"}, {"STAT:HIST? 1,2", "-108"},
      {"STAT:HIST? \"5\"", "-104"}, {"STAT:HIST? 2.5V", "-131"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Exec(c.command), "");
    EXPECT_EQ(FirstError().substr(0, 4), c.error);
  }
}

}  // namespace
