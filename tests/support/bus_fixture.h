// The spi level's test fixture, without panels: the transport's (device_fixture.h) with the
// bus engine's and the chips' state back at their load values too. OpenBoard() opens
// the board and sets the bridge up the way the supervisor's bring-up starts.
#pragma once

#include "spi/bus.h"
#include "spi/level.h"
#include "support/device_fixture.h"

class BusFixture : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetSpiLevel();
  }

  // Lists, opens and sets up the board as the bring-up does before the chips are written.
  void OpenBoard() {
    ASSERT_EQ(usb_aliveQ(), 1);
    ASSERT_EQ(init_usb(), 1);
    ResetPinImage();
    SetHandle(OpenedHandle());
    init_SPI();
    board().ClearLogs();
  }
};
