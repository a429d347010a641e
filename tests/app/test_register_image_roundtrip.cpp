// The register image out and back in through the debug panel's buttons, on the simulated
// board: the image exported as written, imported as clockregistry.csv, and brought up again
// puts exactly the exported words on the wire, and the next export is the same file.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "spi/register_list.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"
#include "support/file_text.h"

namespace {

namespace fs = std::filesystem;

class RegisterImageRoundTrip : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_roundtrip_"));
    board().SetBoards({{'C', "ZORV_KELDORC", "SN0031"}});
    // The file dialogs answer with the next name in line; message boxes are kept.
    PopupHandler h;
    h.message = [this](const std::string&, const std::string& m) { messages_.push_back(m); };
    h.fileSelect = [this](const std::string&, const std::string&, const std::string&,
                          const std::string&, int, std::string* path) {
      *path = nextFile_;
      return fs::exists(nextFile_) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
    };
    SetPopupHandler(std::move(h));
  }
  void TearDown() override {
    BoardTest::TearDown();
    folder_.Leave();
  }

  // Unplugged and plugged again: the supervisor brings the board up; its synthesizer words.
  std::vector<std::vector<uint8_t>> BringUpAgain() {
    board().Unplug();
    FireTimer(panelMain, PANELMAIN_TIMER);
    board().Plug();
    board().ClearLogs();
    FireTimer(panelMain, PANELMAIN_TIMER);
    std::vector<std::vector<uint8_t>> words;
    for (const auto& f : board().SpiLog(LINE_CS_2820)) words.push_back(f.mosi);
    return words;
  }

  void Click(int control, const fs::path& file) {
    nextFile_ = file.string();
    ASSERT_EQ(OperatorClick(panelDebug, control), 0);
  }

  std::vector<std::string> messages_;
  std::string nextFile_;

 private:
  testsupport::WorkingFolder folder_;
};

TEST_F(RegisterImageRoundTrip, ExportImportBringUpPutsTheExportedWordsOnTheWire) {
  FireTimer(panelMain, PANELMAIN_TIMER);  // first bring-up, from the shipped image
  const fs::path first = fs::absolute("first.txt");
  Click(PANELDEBUG_IMAGE_EXPORT, first);
  ASSERT_TRUE(fs::exists(first)) << (messages_.empty() ? "" : messages_.back());
  const std::string exported = ReadFile(first);

  Click(PANELDEBUG_IMAGE_IMPORT, first);
  ASSERT_FALSE(messages_.empty());
  EXPECT_NE(messages_.back().find("imported"), std::string::npos) << messages_.back();
  // The export carries the marker already: nothing replaced, nothing said about it.
  EXPECT_EQ(messages_.back().find("replaced"), std::string::npos) << messages_.back();

  const auto wire = BringUpAgain();
  // After the reset word, the initialisation writes the 123 exported words in their order.
  std::istringstream lines(exported);
  std::vector<std::vector<uint8_t>> expected;
  for (std::string line; std::getline(lines, line);) {
    const long word = std::stol(line.substr(line.find("0x")), nullptr, 16);
    expected.push_back({static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                        static_cast<uint8_t>(word)});
  }
  ASSERT_EQ(expected.size(), 123u);
  ASSERT_GE(wire.size(), 124u);
  EXPECT_EQ(wire[0], (std::vector<uint8_t>{0x00, 0x00, 0x02}));  // R0 reset
  const std::vector<std::vector<uint8_t>> init(wire.begin() + 1, wire.begin() + 124);
  EXPECT_EQ(init, expected);

  // The image as written after that bring-up is the same file, and a further bring-up from it
  // sends the same bytes again.
  const fs::path second = fs::absolute("second.txt");
  Click(PANELDEBUG_IMAGE_EXPORT, second);
  EXPECT_EQ(ReadFile(second), exported);
  Click(PANELDEBUG_IMAGE_IMPORT, second);
  EXPECT_EQ(BringUpAgain(), wire);
}

TEST_F(RegisterImageRoundTrip, TheVendorExportIsTakenWithTheMarkerAndTheBoardStaysConfigured) {
  const fs::path vendor =
      testsupport::SourceDir() / "tests" / "data" / "lmx2820-register-export.txt";
  Click(PANELDEBUG_IMAGE_IMPORT, vendor);
  ASSERT_FALSE(messages_.empty());
  EXPECT_NE(messages_.back().find("R112 0xFFFF replaced by the board marker"), std::string::npos)
      << messages_.back();
  BringUpAgain();
  // The supervisor's marker checks find the marker: no bring-up follows.
  const int opens = board().OpenCount();
  for (int i = 0; i < 6; ++i) FireTimer(panelMain, PANELMAIN_TIMER);
  EXPECT_EQ(board().OpenCount(), opens);
}

}  // namespace
