// Every row of the board-variant table, brought up on the simulated board of its letter: the
// panel shows the variant's labels and buttons, *IDN? names it, and its pattern names (and no
// other variant's) select the pattern.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "core/version.h"
#include "remote/commands.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"
#include "usb/variants.h"

namespace {

// Runs once per row of kBoardVariants. GetParam() supplies the row, and the one session_ keeps its
// error queue from one Exec to the next within a test.
class VariantTest : public BoardTest, public ::testing::WithParamInterface<BoardVariant> {
 protected:
  void SetUp() override {
    // Entered before the base set-up and left after the base tear-down, so the board fixture runs
    // wholly inside this folder.
    ASSERT_TRUE(folder_.Enter("prbs-variant-"));
    BoardTest::SetUp();
  }
  void TearDown() override {
    BoardTest::TearDown();
    folder_.Leave();
  }
  char Variant() const override { return GetParam().letter; }
  std::string Exec(const std::string& line) { return scpi::ExecuteLine(session_, line); }

 private:
  testsupport::WorkingFolder folder_;
  scpi::Session session_;
};

TEST_P(VariantTest, BringsUpWithItsLabelsIdentityAndPatterns) {
  const BoardVariant& v = GetParam();
  LookForBoard();
  ASSERT_EQ(MainI(PANELMAIN_USB_ALIVE), 1);
  EXPECT_EQ(BoardModel(), v.model);

  std::string label;
  GetCtrlAttribute(panelMain, PANELMAIN_USB_ALIVE, ATTR_LABEL_TEXT, &label);
  EXPECT_EQ(label, v.descriptions[0]);
  for (int item = 0; item < 2; ++item) {
    std::string shown;
    GetLabelFromIndex(panelMain, PANELMAIN_DATA_SELECT, item, &shown);
    EXPECT_EQ(shown, v.patterns[item]);
  }
  for (int control : {PANELMAIN_prbs7_out, PANELMAIN_eye_out}) {
    // Starts at -1 so that a read that sets nothing matches neither 0 nor 1.
    int visible = -1;
    GetCtrlAttribute(panelMain, control, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, v.rateOutputs ? 1 : 0) << control;
  }

  EXPECT_EQ(Exec("*IDN?"),
            std::string("ZORV,") + v.idnModel + "," + v.simulatedSerial + "," + kVersion);
  // Item 1 goes first, so the pass for item 0 has to change the selection back.
  for (int item : {1, 0}) {
    std::string upper = v.patterns[item];  // a query answers a name in capitals
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Exec(std::string("PATT ") + v.patterns[item] + ";PATT?;:SYST:ERR?"),
              upper + ";0,\"No error\"");
    EXPECT_EQ(MainI(PANELMAIN_DATA_SELECT), item);
  }
  for (const BoardVariant& other : kBoardVariants) {
    // Only rows whose relabelsPatterns differs are tried; the row under test has an equal flag and
    // drops out too.
    if (&other == &v || other.relabelsPatterns == v.relabelsPatterns) continue;
    // PATT itself answers nothing, so the text starts with the error code; four characters compare
    // "-224" and leave its message out. Reading the error also takes it off the queue before the
    // next row.
    EXPECT_EQ(Exec(std::string("PATT ") + other.patterns[1] + ";:SYST:ERR?").substr(0, 4), "-224")
        << other.patterns[1] << " on a board of variant " << v.letter;
  }
}

// The letter becomes the test name's suffix, as in "/B" for a row with letter B, so letters must
// be alphanumeric and unique in the table.
INSTANTIATE_TEST_SUITE_P(Rows, VariantTest, ::testing::ValuesIn(kBoardVariants),
                         [](const auto& info) { return std::string(1, info.param.letter); });

}  // namespace
