// The program's real hardware path end to end below the driver interface: the libftdi1
// backend, the system's libftdi1 and the USB requests an FT232H answers, emulated by the
// libusb stand-in. Finding and opening the board, the bridge set-up, register traffic, the
// EEPROM and its user area.
#include <gtest/gtest.h>

#include <libusb.h>

#include <vector>

#include "persist/user_eeprom.h"
#include "tests/usbemu/usb_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stand-in is the libusb of this process, for libftdi1 as well: libftdi's own device
// search finds the emulated bridges.
TEST_F(UsbTest, EnumerationFindsTheBoardByDescription) {
  EXPECT_STREQ(libusb_get_version()->describe, "usbemu");
  usbemu::Add({sim::DefaultBoard('D'), 0x6010, false});
  usbemu::Add({sim::DefaultBoard('C'), 0x6014, false});

  DWORD n = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
  ASSERT_EQ(n, 2u);
  FT_DEVICE_LIST_INFO_NODE list[4];
  ASSERT_EQ(FT_GetDeviceInfoList(list, 4, &n), FT_OK);
  // The single-channel bridges are listed first.
  EXPECT_STREQ(list[0].Description, "ZORV_KELDORC");
  EXPECT_STREQ(list[0].SerialNumber, "SN0031");
  EXPECT_EQ(list[0].ID, 0x04036014u);
  EXPECT_STREQ(list[1].Description, "ZORV_KELDORD");
  EXPECT_EQ(list[1].Type, 6u);

  ASSERT_EQ(usb_aliveQ(), 1);
  ASSERT_EQ(init_usb(), 1);  // the last accepted entry wins
  EXPECT_STREQ(DeviceDescription(), "ZORV_KELDORD");
  EXPECT_STREQ(SerialText(), "0032");
  EXPECT_EQ(usbemu::GetCounts().claims, 1);
}

// The set-up leaves the bridge in MPSSE with the lines as the pin image says, and register
// writes and reads reach the synthesizer and come back through bulk IN packets.
TEST_F(UsbTest, BringUpBytesAndRegisterTraffic) {
  usbemu::Add({});
  OpenBoard();
  bool mpsse = false;
  uint16_t levels = 0, dirs = 0;
  usbemu::Inspect(0, [&](sim::Bridge& b) {
    mpsse = b.Mpsse();
    levels = b.Levels();
    dirs = b.Directions();
  });
  EXPECT_TRUE(mpsse);
  EXPECT_EQ(dirs, 0x7FFB);
  EXPECT_EQ(levels & dirs, 0x6778 & dirs);

  ASSERT_EQ(pll_write(36, 0x1234), 0);
  EXPECT_EQ(LmxReg(0, 36), 0x1234);
  EXPECT_EQ(pll_read(36), 0x1234);
  // The latency timer is the one the set-up asked for.
  bool sawLatency = false;
  for (const usbemu::Control& c : usbemu::ControlLog()) {
    if (c.request == 0x09) sawLatency = c.value == 1;
  }
  EXPECT_TRUE(sawLatency);
}

TEST_F(UsbTest, EepromWordsAndUserAreaRoundTrip) {
  usbemu::Add({});
  OpenBoard();
  Bytes image(256);
  usbemu::Inspect(0, [&](sim::Bridge& b) { image = b.Eeprom().Image(); });
  for (int i = 0; i < 128; ++i) {
    WORD w = 0;
    ASSERT_EQ(FT_ReadEE(BusHandle(), i, &w), FT_OK);
    ASSERT_EQ(w, image[2 * i] | image[2 * i + 1] << 8) << "word " << i;
  }

  DWORD size = 0;
  ASSERT_EQ(FT_EE_UASize(BusHandle(), &size), FT_OK);
  ASSERT_GE(size, 54u);
  Bytes saved(54);
  for (size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(FT_EE_UAWrite(BusHandle(), saved.data(), 54), FT_OK);
  Bytes back(54);
  DWORD got = 0;
  ASSERT_EQ(FT_EE_UARead(BusHandle(), back.data(), 54, &got), FT_OK);
  EXPECT_EQ(got, 54u);
  EXPECT_EQ(back, saved);
  bool valid = false;
  std::string description;
  usbemu::Inspect(0, [&](sim::Bridge& b) {
    valid = b.Eeprom().ChecksumValid();
    description = b.Eeprom().Description();
  });
  EXPECT_TRUE(valid);
  EXPECT_EQ(description, "ZORV_KELDORC");
  // The register traffic still works after the EEPROM writes.
  ASSERT_EQ(pll_write(36, 0x0F0F), 0);
  EXPECT_EQ(pll_read(36), 0x0F0F);
}

// The operator's "Save User Area" and "Load User Area" on the real path.
TEST_F(UsbTest, UserAreaSaveAndLoadThroughThePanels) {
  usbemu::Add({});
  OpenBoard();
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 77);
  saveUserEEPROM(panelMain, panelMore, panelDebug, BusHandle());
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 5);
  getUserEEPROM(panelMain, panelMore, panelDebug, BusHandle());
  EXPECT_EQ(MainI(PANELMAIN_DIVIDER_4726), 77);
}

}  // namespace
