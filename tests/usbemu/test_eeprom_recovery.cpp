// An EEPROM write cut short on the real path, at every transfer of it: by an unplug (the
// board is plugged in again) or by one failed transfer (the board stays). The program finds
// the board again whatever the cut left, tells the operator when the checksum is wrong, and
// the repair (or a save again) leaves a valid EEPROM that holds the settings shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/uir.h"
#include "persist/user_eeprom.h"
#include "remote/commands.h"
#include "remote/tree.h"
#include "tests/usbemu/usb_fixture.h"
#include "usb/ee_layout.h"
#include "usb/factory_eeprom.h"

namespace {

using Words = std::vector<uint16_t>;

enum class Cut { kUnplug, kFailedTransfer };

class EepromCutTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    PopupHandler h;
    h.message = [this](const std::string& title, const std::string& text) {
      messages_.push_back(title + ": " + text);
    };
    h.generic = [](const std::string&, const std::string&, const std::string[3],
                   std::string* response, int) {
      *response = "123";
      return VAL_GENERIC_POPUP_BTN2;  // program as D
    };
    SetPopupHandler(h);
  }

  // A fresh board, as after the program started with it attached.
  void FreshBoard() {
    closeUsb();
    usbemu::Reset();
    ResetConnectionState();
    usbemu::Add({});
    usbemu::SetEepromReloadOnReset(true);
    waitingFlag = 1;
    ASSERT_GE(TicksUntilUp(2), 1);
    messages_.clear();
  }

  static Words EepromWords() {
    Words w(ee_layout::kWords);
    usbemu::Inspect(0, [&](sim::Bridge& b) {
      for (int i = 0; i < ee_layout::kWords; ++i) w[i] = b.EepromWord(i);
    });
    return w;
  }

  // The transfers fn makes, and where among them the first EEPROM word write is (1-based).
  static int Transfers(const std::function<void()>& fn, int* firstWrite) {
    usbemu::ClearControlLog();
    const int before = usbemu::TransferCount();
    fn();
    const std::vector<usbemu::Control> log = usbemu::ControlLog();
    *firstWrite = 0;
    for (size_t i = 0; i < log.size() && *firstWrite == 0; ++i) {
      if (log[i].request == 0x91) *firstWrite = static_cast<int>(i) + 1;
    }
    return usbemu::TransferCount() - before;
  }

  bool Noticed() const {
    for (const std::string& m : messages_) {
      if (m.find("EEPROM damaged") == 0 && m.find("Repair EEPROM") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // After the cut the board is up again; when the checksum is wrong the operator was told,
  // and the repair (menu or remote command) or a second save mends it.
  void RecoverAndCheck(int n, int how) {
    const Words left = EepromWords();
    const bool broken = !ee_layout::ChecksumValid(left.data());
    EXPECT_EQ(BoardEepromDamaged(), broken) << "cut " << n;
    EXPECT_EQ(Noticed(), broken) << "cut " << n;
    if (broken) {
      scpi::Session session;
      EXPECT_NE(scpi::QuestionableCondition() & scpi::kQuesEeprom, 0) << "cut " << n;
      EXPECT_EQ(scpi::ExecuteLine(session, "MEM:REP?"), "1");
      if (how == 0) {
        CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_EEPROM_repairEEPROM);
      } else if (how == 1) {
        EXPECT_EQ(scpi::ExecuteLine(session, "MEMory:REPair;:SYST:ERR?"), "0,\"No error\"");
      } else {
        saveUserEEPROM(panelMain, panelMore, panelDebug, BusHandle());
      }
      EXPECT_FALSE(BoardEepromDamaged()) << "cut " << n;
      EXPECT_EQ(scpi::QuestionableCondition() & scpi::kQuesEeprom, 0) << "cut " << n;
    } else {
      saveUserEEPROM(panelMain, panelMore, panelDebug, BusHandle());
    }
    const Words mended = EepromWords();
    ASSERT_TRUE(ee_layout::ChecksumValid(mended.data())) << "cut " << n;
    // Nothing but the user area and the checksum changed.
    for (int i = 0; i < ee_layout::kChecksumWord; ++i) {
      if (mended[i] != before_[i]) {
        EXPECT_FALSE(ee_layout::OwnedByte(mended.data(), 2 * i)) << "cut " << n << " word " << i;
      }
    }
    messages_.clear();
    SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 5);
    getUserEEPROM(panelMain, panelMore, panelDebug, BusHandle());
    EXPECT_EQ(MainI(PANELMAIN_DIVIDER_4726), 77) << "cut " << n;
    // At its next power-up the bridge shows its own descriptors again.
    usbemu::Unplug(0);
    usbemu::Plug(0);
    ASSERT_GE(TicksUntilUp(3), 1) << "cut " << n;
    EXPECT_STREQ(DeviceDescription(), "ZORV_KELDORC");
    EXPECT_FALSE(BoardEepromDamaged());
  }

  void CutEverySave(Cut cut) {
    FreshBoard();
    before_ = EepromWords();
    SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 77);
    int firstWrite = 0;
    const int total = Transfers(
        [] { saveUserEEPROM(panelMain, panelMore, panelDebug, BusHandle()); }, &firstWrite);
    ASSERT_GT(firstWrite, 0);
    int broken = 0;
    for (int n = firstWrite - 1; n <= total; ++n) {
      FreshBoard();
      SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 77);
      if (cut == Cut::kUnplug) {
        usbemu::UnplugBeforeTransfer(0, n);
      } else {
        usbemu::FailTransferAt(0, n);
      }
      saveUserEEPROM(panelMain, panelMore, panelDebug, BusHandle());
      if (cut == Cut::kUnplug) {
        ASSERT_EQ(usbemu::Address(0), 0) << "cut " << n << " came after the save";
        usbemu::Plug(0);
        ASSERT_GE(TicksUntilUp(3), 1) << "the board was not found after cut " << n;
      } else {
        ASSERT_TRUE(Up());
        EXPECT_EQ(messages_.front(), "Error: FT_EE_UAWrite FAILED!") << "cut " << n;
      }
      if (!ee_layout::ChecksumValid(EepromWords().data())) ++broken;
      RecoverAndCheck(n, n % 3);
    }
    // The cuts inside the word writes leave the checksum wrong over one word each.
    EXPECT_GT(broken, 0);
  }

  Words before_;
  std::vector<std::string> messages_;
};

TEST_F(EepromCutTest, SaveUnpluggedAtEveryTransferIsFoundAndRepaired) {
  CutEverySave(Cut::kUnplug);
}

TEST_F(EepromCutTest, SaveFailingAtEveryTransferIsRepaired) {
  CutEverySave(Cut::kFailedTransfer);
}

// Factory programming cut at every transfer of its writes: the board is found again after
// the re-plug, and programming it again completes.
TEST_F(EepromCutTest, FactoryProgrammingUnpluggedAtEveryTransferLeavesABoardTheProgramFinds) {
  FreshBoard();
  int firstWrite = 0;
  ::testing::internal::CaptureStdout();
  const int total = Transfers([] { progEEPROM(); }, &firstWrite);
  ::testing::internal::GetCapturedStdout();
  ASSERT_GT(firstWrite, 0);
  int broken = 0;
  for (int n = firstWrite - 1; n <= total; ++n) {
    FreshBoard();
    usbemu::UnplugBeforeTransfer(0, n);
    ::testing::internal::CaptureStdout();
    progEEPROM();
    ::testing::internal::GetCapturedStdout();
    if (usbemu::Address(0) == 0) usbemu::Plug(0);
    ASSERT_GE(TicksUntilUp(3), 1) << "the board was not found after cut " << n;
    const Words left = EepromWords();
    const bool damaged = !ee_layout::ChecksumValid(left.data());
    broken += damaged;
    EXPECT_EQ(BoardEepromDamaged(), damaged) << "cut " << n;
    // Programming again ends with a valid EEPROM naming the D model.
    ::testing::internal::CaptureStdout();
    progEEPROM();
    ::testing::internal::GetCapturedStdout();
    usbemu::Unplug(0);
    usbemu::Plug(0);
    ASSERT_GE(TicksUntilUp(3), 1) << "cut " << n;
    EXPECT_STREQ(DeviceDescription(), "ZORV_KELDORD") << "cut " << n;
    EXPECT_STREQ(SerialText(), "123") << "cut " << n;
  }
  EXPECT_GT(broken, 0);
}

// Three bridges with broken checksums, all listed with default descriptors: the program's own
// boards are told apart by the strings of their EEPROMs, the serial filter picks among them,
// and a bridge of another product is never taken.
TEST_F(EepromCutTest, BrokenBridgesAreToldApartByTheirEepromStrings) {
  usbemu::Add({{'C', "ZORV_KELDORC", "SN0031"}, 0x6014, false});
  usbemu::Add({{'D', "ZORV_KELDORD", "SN0032"}, 0x6014, false});
  usbemu::Add({{'C', "OTHER_ADAPTER", "SN0033"}, 0x6014, false});
  for (int b = 0; b < 3; ++b) {
    usbemu::Inspect(b, [](sim::Bridge& br) {
      br.SetEepromWord(ee_layout::kChecksumWord,
                       static_cast<uint16_t>(br.EepromWord(ee_layout::kChecksumWord) ^ 1));
    });
    usbemu::Unplug(b);
    usbemu::Plug(b);
  }
  FT_DEVICE_LIST_INFO_NODE list[4];
  DWORD n = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
  ASSERT_EQ(FT_GetDeviceInfoList(list, 4, &n), FT_OK);
  ASSERT_EQ(n, 3u);
  for (DWORD i = 0; i < n; ++i) EXPECT_STREQ(list[i].SerialNumber, "") << i;

  SetSerialFilter("SN0032");
  waitingFlag = 1;
  ASSERT_GE(TicksUntilUp(2), 1);
  EXPECT_STREQ(DeviceDescription(), "ZORV_KELDORD");
  EXPECT_STREQ(ListedSerial(), "SN0032");
  EXPECT_TRUE(BoardEepromDamaged());
  EXPECT_TRUE(Noticed());
  EXPECT_EQ(usbemu::GetCounts().claims, 1);

  closeUsb();
  SetSerialFilter("SN0033");  // the other product's serial
  EXPECT_EQ(TicksUntilUp(3), -1);
  EXPECT_EQ(usbemu::GetCounts().claims, 0);
}

// A bridge with default descriptors whose EEPROM is not one of ours (an erased one) is only
// looked at: never opened, never claimed.
TEST_F(EepromCutTest, ForeignBridgeWithDefaultDescriptorsIsLeftAlone) {
  usbemu::BoardSpec blank;
  blank.blank = true;
  usbemu::Add(blank);
  waitingFlag = 1;
  EXPECT_EQ(TicksUntilUp(3), -1);
  EXPECT_EQ(usbemu::GetCounts().claims, 0);
  EXPECT_FALSE(BoardEepromDamaged());
}

}  // namespace
