// Factory programming of the bridge's configuration EEPROM on the simulated board: the
// checksum, the serial-number and model-letter patches, the dialogs, and the refusals that keep
// a half-read image from being written back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "usb/factory_eeprom.h"

namespace {

TEST(CheckSum, FtdiChecksumOverAllButTheLastWord) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t expected;
  };
  std::vector<uint8_t> zeros(256, 0);
  zeros[254] = 0x12;  // the checksum slot itself is not covered
  zeros[255] = 0x34;
  const Case cases[] = {
      {"127 zero words: 0xAAAA rotated 127 times", zeros, 0x5555},
      {"empty", {}, 0xAAAA},
      {"one word", {0x01, 0x00}, 0xAAAA},
      {"odd byte ignored", {0x01, 0x00, 0x02}, 0xAAAA},
      // 0xAAAA ^ 0x0001 = 0xAAAB, rotated left: 0x5557.
      {"two words", {0x01, 0x00, 0xFF, 0xFF}, 0x5557},
      // Low byte first: 0x8000 ^ 0xAAAA = 0x2AAA, rotated left: 0x5554.
      {"byte order", {0x00, 0x80, 0x00, 0x00}, 0x5554},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_sum(c.bytes.data(), c.bytes.size()), c.expected);
  }
}

// What the operator is shown and answers.
struct Operator {
  int button = 1;  // the first button: program a C board
  std::string response;
  bool fileChosen = false;
  std::string filePath;
  // Seen:
  std::vector<std::string> generic;  // title, message, button 1, button 2, button 3, max
  std::vector<std::string> fileDialog;
  std::vector<std::string> messages;
};

class FactoryEepromTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenDevice();
    NoticeHook h;
    h.ask = [this](const std::string& title, const std::string& message,
                   const std::array<std::string, 3>& buttons, std::string* response, int max) {
      op_.generic = {title, message, buttons[0], buttons[1], buttons[2], std::to_string(max)};
      *response = op_.response;
      return op_.button;
    };
    h.openFile = [this](const std::string& title, const std::string& folder,
                        const std::string& pattern, std::string* path) {
      op_.fileDialog = {title, folder, pattern};
      *path = op_.filePath;
      return op_.fileChosen;
    };
    h.message = [this](const std::string& title, const std::string& text) {
      op_.messages.push_back(title + ": " + text);
    };
    SetNoticeHook(h);
  }

  sim::BridgeEeprom& Eeprom() { return board().Eeprom(); }
  void SetSerialChars(const char* six) {
    for (int i = 0; i < 6; i++) Eeprom().SetWord(99 + i, static_cast<uint8_t>(six[i]));
    Eeprom().FixChecksum();
  }
  std::string SerialChars() {
    std::string s;
    for (int i = 0; i < 6; i++) s += static_cast<char>(Eeprom().Word(99 + i) & 0xFF);
    return s;
  }
  bool ChecksumOfReadBackValid() {
    std::vector<uint8_t> image(256);
    for (int i = 0; i < kEepromWords; i++) {
      WORD w = 0;
      if (FT_ReadEE(BusHandle(), i, &w) != FT_OK) return false;
      image[2 * i] = w & 0xFF;
      image[2 * i + 1] = w >> 8;
    }
    return check_sum(image.data(), image.size()) == (image[254] | image[255] << 8);
  }
  // The bridge re-enumerated: the handle it had no longer answers.
  bool Cycled() {
    DWORD rx, tx, ev;
    return FT_GetStatus(BusHandle(), &rx, &tx, &ev) != FT_OK;
  }
  std::string RunCapturingStdout(void (*fn)()) {
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
  }

  Operator op_;
};

TEST_F(FactoryEepromTest, SerialFromSnPrefixAndFirstButtonKeepsTheModel) {
  SetSerialChars("SN0042");
  const uint16_t model = Eeprom().Word(97);
  op_.response = "123";
  EXPECT_EQ(RunCapturingStdout(progEEPROM), "");

  const std::vector<std::string> shown = {"Program KELDORC/D FTDI EEPROM to Factory Defaults",
                                          "Default SN: 42",
                                          "Program KELDORC (3517)",
                                          "Program KELDORD (3518)",
                                          "",
                                          "3"};
  EXPECT_EQ(op_.generic, shown);
  EXPECT_TRUE(op_.fileDialog.empty());
  EXPECT_TRUE(op_.messages.empty());
  EXPECT_EQ(Eeprom().Word(97), model);
  // The response and its terminator; characters 5 and 6 stay as they were.
  EXPECT_EQ(SerialChars(), std::string("123\0"
                                       "42",
                                       6));
  EXPECT_TRUE(Cycled());
}

TEST_F(FactoryEepromTest, SecondButtonMarksTheDModelAndTheImageStaysValid) {
  SetSerialChars("SN0031");
  op_.button = 2;  // program a D board
  op_.response = "7";
  const std::vector<uint8_t> before = Eeprom().Image();
  progEEPROM();
  EXPECT_EQ(Eeprom().Word(97), 'D');
  EXPECT_EQ(SerialChars(), std::string("7\0\0\0"
                                       "31",
                                       6));
  // Only the model letter, the serial characters and the checksum changed.
  std::vector<uint8_t> after = Eeprom().Image();
  for (int w = 0; w < 127; w++) {
    if (w == 97 || (w >= 99 && w <= 102)) continue;
    EXPECT_EQ(after[2 * w], before[2 * w]) << "word " << w;
    EXPECT_EQ(after[2 * w + 1], before[2 * w + 1]) << "word " << w;
  }
  // A fresh read of the programmed bridge: open it again after the re-enumeration.
  ASSERT_EQ(init_usb(), 1);
  SetHandle(OpenedHandle());
  EXPECT_TRUE(ChecksumOfReadBackValid());
  EXPECT_TRUE(Eeprom().ChecksumValid());
}

TEST_F(FactoryEepromTest, OtherAnswersWriteNothing) {
  SetSerialChars("SN0042");
  const std::vector<uint8_t> before = Eeprom().Image();
  op_.button = 3;  // no such button
  op_.response = "999";
  progEEPROM();
  EXPECT_EQ(Eeprom().Image(), before);
  EXPECT_FALSE(Cycled());
}

TEST_F(FactoryEepromTest, ZeroSerialAsksForAFile) {
  SetSerialChars("000000");
  const std::vector<uint8_t> before = Eeprom().Image();
  const std::vector<std::string> asked = {"Choose a file to open", "", "*.cfg"};

  // Cancelled, a file that cannot be read, or a pipe (which would block the program forever
  // waiting for a writer): nothing written, no cycle.
  char dir[] = "/tmp/prbs_sn_dir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string pipe = std::string(dir) + "/sn.cfg";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (auto [chosen, path] :
       {std::pair<bool, std::string>{false, ""}, {true, "/nonexistent/sn.cfg"}, {true, pipe}}) {
    op_.fileChosen = chosen;
    op_.filePath = path;
    progEEPROM();
    EXPECT_EQ(op_.fileDialog, asked);
    EXPECT_TRUE(op_.generic.empty());
    EXPECT_EQ(Eeprom().Image(), before);
    EXPECT_FALSE(Cycled());
  }
  std::remove(pipe.c_str());
  rmdir(dir);

  // The first number of the chosen file is only shown; the response is what gets written.
  char name[] = "/tmp/prbs_sn_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(name) << "  \n 57 units\n";
  op_.fileChosen = true;
  op_.filePath = name;
  op_.response = "058";
  progEEPROM();
  std::remove(name);
  ASSERT_EQ(op_.generic.size(), 6u);
  EXPECT_EQ(op_.generic[1], "Default SN: 57");
  EXPECT_EQ(SerialChars().substr(0, 4), std::string("058\0", 4));
  EXPECT_TRUE(Cycled());
}

TEST_F(FactoryEepromTest, UnreadableWordStopsBeforeAnyWrite) {
  SetSerialChars("SN0042");
  const std::vector<uint8_t> before = Eeprom().Image();
  board().FailEepromRead(100);
  std::string out = RunCapturingStdout(progEEPROM);
  EXPECT_NE(out.find("ftStatus: "), std::string::npos);
  EXPECT_NE(out.find(" readVal: "), std::string::npos);
  EXPECT_EQ(op_.messages, std::vector<std::string>{"Error: Cannot read EEPROM!"});
  EXPECT_TRUE(op_.generic.empty());
  EXPECT_EQ(Eeprom().Image(), before);
  EXPECT_FALSE(Cycled());
}

TEST_F(FactoryEepromTest, FailedWritesArePrintedAndTheVerifyFails) {
  SetSerialChars("SN0042");
  const std::vector<uint8_t> before = Eeprom().Image();
  op_.response = "123";
  board().FailEepromWrite(true);
  std::string out = RunCapturingStdout(progEEPROM);
  EXPECT_NE(out.find("Error.  ftStatus: "), std::string::npos);
  EXPECT_EQ(op_.messages, std::vector<std::string>{"Error: EEPROM verify FAILED!"});
  EXPECT_EQ(Eeprom().Image(), before);
  EXPECT_FALSE(Cycled());  // still reachable, so the programming can be repeated
}

// fixRev: only the three early boards are touched.
class FixRevTest : public FactoryEepromTest, public ::testing::WithParamInterface<int> {};

TEST_P(FixRevTest, PatchesTheModelLetterOfSerialsFiveToSeven) {
  const int serial = GetParam();
  const bool patched = serial >= 5 && serial <= 7;
  SetBoardSerial(serial);
  std::vector<uint8_t> expected = Eeprom().Image();
  if (!patched) board().FailEepromRead(-1);  // any read would show up as printed output

  std::string out = RunCapturingStdout(fixRev);
  if (patched) {
    expected[2 * 97] = 'D';
    expected[2 * 97 + 1] = 0;
    uint16_t sum = check_sum(expected.data(), expected.size());
    expected[254] = sum & 0xFF;
    expected[255] = sum >> 8;
  }
  EXPECT_EQ(Eeprom().Image(), expected);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(op_.messages.empty());
  EXPECT_EQ(Cycled(), patched);
}

INSTANTIATE_TEST_SUITE_P(Serials, FixRevTest, ::testing::Values(4, 5, 6, 7, 8),
                         [](const auto& info) { return "Serial" + std::to_string(info.param); });

}  // namespace
