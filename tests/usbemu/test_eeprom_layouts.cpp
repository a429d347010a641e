// The EEPROM on the real path with the strings placed low (at 0x40, right after the header):
// a save writes only user-area words, and factory programming and the saved settings keep
// out of each other's words.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "persist/user_eeprom.h"
#include "tests/usbemu/usb_fixture.h"
#include "usb/ee_layout.h"
#include "usb/factory_eeprom.h"

namespace {

using Words = std::vector<uint16_t>;

Words EepromWords(int board) {
  Words w(ee_layout::kWords);
  usbemu::Inspect(board, [&](sim::Bridge& b) {
    for (int i = 0; i < ee_layout::kWords; ++i) w[i] = b.EepromWord(i);
  });
  return w;
}

TEST_F(UsbTest, LowStringsKeepTheSaveAndTheFactoryWordsApart) {
  sim::BoardInfo info = sim::DefaultBoard('C');
  info.eepromStringStart = 0x40;
  usbemu::Add({info, 0x6014, false});
  usbemu::SetEepromReloadOnReset(true);
  waitingFlag = 1;
  ASSERT_EQ(TicksUntilUp(1), 1);

  // Factory programming first: the serial characters it writes are no zeros.
  const std::string numberFile = "serial.cfg";
  std::FILE* f = std::fopen(numberFile.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("42\n", f);
  std::fclose(f);
  std::vector<std::string> messages;
  PopupHandler h;
  h.message = [&](const std::string& title, const std::string& text) {
    messages.push_back(title + ": " + text);
  };
  h.fileSelect = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                     int, std::string* path) {
    *path = numberFile;
    return 1;
  };
  h.generic = [](const std::string&, const std::string&, const std::string[3],
                 std::string* response, int) {
    *response = "777";
    return VAL_GENERIC_POPUP_BTN1;
  };
  SetPopupHandler(h);
  ::testing::internal::CaptureStdout();
  progEEPROM();
  ::testing::internal::GetCapturedStdout();
  ASSERT_GE(TicksUntilUp(3), 1);
  const Words programmed = EepromWords(0);
  EXPECT_EQ(programmed[ee_layout::kSerialFirstWord], '7');

  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 77);
  saveUserEEPROM(panelMain, panelMore, panelDebug, BusHandle());
  EXPECT_TRUE(messages.empty()) << messages.front();
  const Words saved = EepromWords(0);
  EXPECT_TRUE(ee_layout::ChecksumValid(saved.data()));
  for (int i = 0; i < ee_layout::kChecksumWord; ++i) {
    if (saved[i] == programmed[i]) continue;
    // Only user-area bytes changed.
    EXPECT_FALSE(ee_layout::OwnedByte(saved.data(), 2 * i)) << "word " << i;
    EXPECT_FALSE(ee_layout::OwnedByte(saved.data(), 2 * i + 1)) << "word " << i;
  }
  for (int i = ee_layout::kSerialFirstWord; i <= ee_layout::kSerialLastWord; ++i) {
    EXPECT_EQ(saved[i], programmed[i]) << "the save wrote factory word " << i;
  }
  EXPECT_EQ(saved[ee_layout::kModelWord], programmed[ee_layout::kModelWord]);

  // Programming again leaves the saved settings whole.
  ::testing::internal::CaptureStdout();
  progEEPROM();
  ::testing::internal::GetCapturedStdout();
  ASSERT_GE(TicksUntilUp(3), 1);
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 5);
  getUserEEPROM(panelMain, panelMore, panelDebug, BusHandle());
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(MainI(PANELMAIN_DIVIDER_4726), 77);
}

}  // namespace
