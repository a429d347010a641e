// Finding, opening and closing the bridge: accepted descriptions, serial texts, several
// boards, no board, and the version report; the shipped udev rule grants access to exactly
// the bridges the program accepts.
#include <fnmatch.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/source_dir.h"
#include "usb/factory_eeprom.h"

namespace {

class ConnectionTest : public DeviceTest {};

struct DescriptionCase {
  const char* description;
  int model;  // 0: not accepted
};

const DescriptionCase kDescriptions[] = {
    {"ZORV_KELDORC", kModelC},
    {"ZORV_KELDORC_V2", kModelC},
    {"ZORV_KELDORD", kModelD},
    {"zorv_keldord_v2", kModelD},
    {"Zorv_KeldorC", kModelC},
    {"ZORV_KELDORD_V21", 0},
    {"ZORV_KELDORC ", 0},
    {"ZORV_KELDOR", 0},
    {"XZORV_KELDORC", 0},
    {"", 0},
    {"FT232H Single HS USB-UART", 0},
};

TEST_F(ConnectionTest, DescriptionsAreComparedWholeAndCaseBlind) {
  for (const DescriptionCase& c : kDescriptions) {
    SCOPED_TRACE(c.description);
    closeUsb();
    ResetConnectionState();
    board().SetBoards({{'C', c.description, "SN0031"}});
    const int opensBefore = board().OpenCount();
    testing::internal::CaptureStdout();
    EXPECT_EQ(usb_aliveQ(), c.model ? 1 : 0);
    EXPECT_EQ(BoardModel(), c.model);
    const int opened = init_usb();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened, c.model ? 1 : 0);
    if (c.model) {
      EXPECT_STREQ(DeviceDescription(), c.description);  // as the driver reports it
      EXPECT_EQ(out, "");
      SetHandle(OpenedHandle());
      EXPECT_EQ(usb_connectQ(), 1);
    } else {
      EXPECT_EQ(out, "Bug Check: Device ZORV_KELDORC/D Not Found\n");
      EXPECT_EQ(board().OpenCount(), opensBefore);
    }
  }
}

// The product-string lines of data/70-prbsgen.rules, in file order: each sends a device past
// the rule's actions (GOTO its end) when it matches (==) or when it does not (!=).
struct ProductLine {
  bool skipOnMatch;
  std::vector<std::string> alternatives;
  bool keepsTrailingSpaces;
};

std::vector<ProductLine> UdevProductLines() {
  std::ifstream in(testsupport::SourceDir() / "data" / "70-prbsgen.rules");
  const std::regex product(R"re(^ATTRS?\{product\}(==|!=)"([^"]*)".*GOTO=)re");
  std::vector<ProductLine> lines;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, product)) continue;
    ProductLine p{m[1] == "==", {}, false};
    const std::string pattern = m[2];
    p.keepsTrailingSpaces =
        !pattern.empty() && std::isspace(static_cast<unsigned char>(pattern.back()));
    size_t from = 0;
    for (size_t bar; (bar = pattern.find('|', from)) != std::string::npos; from = bar + 1) {
      p.alternatives.push_back(pattern.substr(from, bar - from));
    }
    p.alternatives.push_back(pattern.substr(from));
    lines.push_back(p);
  }
  return lines;
}

// udev's own matching: shell glob (fnmatch without flags) against each '|' alternative, on
// the attribute with its trailing white space removed unless the pattern ends in white space.
bool UdevGrants(const std::vector<ProductLine>& lines, std::string product) {
  for (const ProductLine& p : lines) {
    std::string value = product;
    if (!p.keepsTrailingSpaces) {
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    }
    bool matched = false;
    for (const std::string& alt : p.alternatives) {
      matched = matched || fnmatch(alt.c_str(), value.c_str(), 0) == 0;
    }
    if (matched == p.skipOnMatch) return false;
  }
  return true;
}

TEST_F(ConnectionTest, UdevRuleGrantsAccessToExactlyTheBridgesTheProgramAccepts) {
  const std::vector<ProductLine> lines = UdevProductLines();
  ASSERT_FALSE(lines.empty()) << "no product-string line in data/70-prbsgen.rules";
  std::vector<std::string> products;
  for (const DescriptionCase& c : kDescriptions) products.emplace_back(c.description);
  for (const char* more : {"zorv_keldorc", "ZORV_KELDORC_v2", "zORV_kELDORd_V2", "ZORV_KELDORE",
                           "ZORV_KELDORCD", "ZORV_KELDORC_V3", "ZORV_KELDORC  ", "ZORV_KELDORD_V2 ",
                           "ZORV_KELDORc_V2", "ZORV-KELDORC", "ZORV_KELDOR?"}) {
    products.emplace_back(more);
  }
  for (const std::string& product : products) {
    SCOPED_TRACE("product \"" + product + "\"");
    board().SetBoards({{'C', product, "SN0031"}});
    ResetConnectionState();
    const bool programAccepts = usb_aliveQ() == 1;
    EXPECT_EQ(UdevGrants(lines, product), programAccepts);
  }
}

TEST_F(ConnectionTest, SerialTextDropsTheSPrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"SN0031", "0031"},
      {"S1", ""},
      {"S", ""},
      {"A0031", "A0031"},
      {"0031", "0031"},
      {"", ""},
      {"SN0123456789012", "0123456789012"},
  };
  for (const auto& [serial, text] : cases) {
    SCOPED_TRACE(serial);
    board().SetBoards({{'C', "ZORV_KELDORC", serial}});
    ASSERT_EQ(init_usb(), 1);
    EXPECT_STREQ(SerialText(), text);
  }
}

// With several boards attached the one listed last is opened; others are skipped.
TEST_F(ConnectionTest, LastAcceptedBoardWins) {
  board().SetBoards({{'C', "ZORV_KELDORC", "SN0031"},
                     {'D', "ZORV_KELDORD_V2", "SN0077"},
                     {'C', "Some other FTDI device", "FT123456"}});
  ASSERT_EQ(usb_aliveQ(), 1);
  EXPECT_EQ(BoardModel(), kModelC);  // the first entry found tells the model
  ASSERT_EQ(init_usb(), 1);
  EXPECT_STREQ(SerialText(), "0077");
  EXPECT_STREQ(DeviceDescription(), "ZORV_KELDORD_V2");
  EXPECT_EQ(board().OpenCount(), 1);

  // The opened device is the D board: its bridge's EEPROM answers, with its descriptor
  // strings (UTF-16, one character in the low byte of each word).
  SetHandle(OpenedHandle());
  std::string lowBytes;
  for (DWORD word = 0; word < kEepromWords; ++word) {
    WORD value = 0;
    ASSERT_EQ(FT_ReadEE(BusHandle(), word, &value), FT_OK);
    lowBytes += static_cast<char>(value & 0xFF);
  }
  EXPECT_NE(lowBytes.find("ZORV_KELDORD_V2"), std::string::npos);
  EXPECT_NE(lowBytes.find("SN0077"), std::string::npos);
  EXPECT_EQ(lowBytes.find("SN0031"), std::string::npos);
}

TEST_F(ConnectionTest, NoDeviceAttached) {
  board().SetBoards({});
  testing::internal::CaptureStdout();
  EXPECT_EQ(usb_aliveQ(), 0);
  EXPECT_EQ(init_usb(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(OpenedHandle(), kNoDevice);
  EXPECT_EQ(usb_connectQ(), 0);
}

// More devices than the list holds: only the first 20 are looked at, none written past it.
TEST_F(ConnectionTest, ListNeverHoldsMoreThanTwentyEntries) {
  std::vector<sim::BoardInfo> boards(25, sim::BoardInfo{'C', "Other device", "FT000000"});
  boards[19] = {'C', "ZORV_KELDORC", "SN0019"};
  boards[22] = {'D', "ZORV_KELDORD", "SN0022"};
  board().SetBoards(boards);
  ASSERT_EQ(init_usb(), 1);
  EXPECT_STREQ(SerialText(), "0019");
  ASSERT_EQ(usb_aliveQ(), 1);
  EXPECT_EQ(BoardModel(), kModelC);
}

TEST_F(ConnectionTest, LostDeviceAndClose) {
  OpenDevice();
  EXPECT_EQ(usb_connectQ(), 1);
  const FT_HANDLE held = BusHandle();

  board().Unplug();
  EXPECT_EQ(usb_connectQ(), 0);
  EXPECT_EQ(BusHandle(), held);  // kept until closed

  closeUsb();
  EXPECT_EQ(BusHandle(), kNoDevice);
  EXPECT_EQ(OpenedHandle(), kNoDevice);
  board().ClearLogs();
  closeUsb();  // nothing left to close
  EXPECT_EQ(usb_connectQ(), 0);
  EXPECT_TRUE(board().TransferLog().empty());
}

TEST_F(ConnectionTest, OpenDeviceAnswersWithoutListing) {
  OpenDevice();
  board().SetBoards({});  // the list would find nothing now
  EXPECT_EQ(usb_aliveQ(), 1);
}

// The driver lists devices and then delivers none: the port of the opened handle is cycled.
class VanishingList : public sim::SimBoard {
 public:
  FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, DWORD, DWORD* numDevices) override {
    *numDevices = 0;
    return FT_OK;
  }
  FT_STATUS CyclePort(FT_HANDLE handle) override {
    cycled.push_back(handle);
    return FT_OK;
  }
  std::vector<FT_HANDLE> cycled;
};

TEST_F(ConnectionTest, EmptySecondListCyclesThePort) {
  OpenDevice();
  const FT_HANDLE opened = OpenedHandle();
  VanishingList driver;
  SetFtDriver(&driver);
  EXPECT_EQ(init_usb(), 0);
  EXPECT_EQ(driver.cycled, std::vector<FT_HANDLE>{opened});
  EXPECT_EQ(usb_aliveQ(), 0);
  SetFtDriver(&board());
}

TEST_F(ConnectionTest, DriverVersions) {
  OpenDevice();
  ShowLog();
  DWORD lib = 0, drv = 0;
  ASSERT_EQ(FT_GetLibraryVersion(&lib), FT_OK);
  ASSERT_EQ(FT_GetDriverVersion(BusHandle(), &drv), FT_OK);
  readDriverVer();
  char want[160];
  std::snprintf(want, sizeof want,
                "D2xx DLL Version Number: %x.%x.%x\nDriver version = %x.%x.%x(0x%x)\n",
                (lib >> 16) & 0xFF, (lib >> 8) & 0xFF, lib & 0xFF, (drv >> 16) & 0xFF,
                (drv >> 8) & 0xFF, drv & 0xFF, drv);
  EXPECT_EQ(Log(), want);

  // Without a driver both queries fail; each says so in its own box.
  std::vector<std::string> boxes;
  NoticeHook notices;
  notices.message = [&](const std::string& title, const std::string& message) {
    boxes.push_back(title + "|" + message);
  };
  SetNoticeHook(notices);
  SetFtDriver(nullptr);
  readDriverVer();
  SetFtDriver(&board());
  EXPECT_EQ(boxes, (std::vector<std::string>{"Error|Error reading library version\n",
                                             "Error|error reading driver version\n"}));
}

}  // namespace
