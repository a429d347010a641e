// The program on its real hardware path: the libftdi1 backend over the system's libftdi1,
// which talks USB to the libusb stand-in's emulated bridges. Panels, bus lock and program
// state as BoardTest leaves them; the register image in a scratch working folder for the
// supervisor's bring-up.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/board_fixture.h"
#include "support/working_folder.h"
#include "tests/usbemu/usbemu.h"
#include "usb/ftdi_backend.h"

class UsbTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    usbemu::SetClock(&Timer, &Delay);
    usbemu::KeepFullHistory(true);  // the tests read whole sessions back
    usbemu::Reset();
    ASSERT_TRUE(folder_.Enter("prbs_usbemu_"));
    driver_ = MakeLibFtdiDriver();
    SetFtDriver(driver_.get());
  }

  void TearDown() override {
    StopDriftAndWait(5000);
    closeUsb();
    SetFtDriver(nullptr);
    driver_.reset();
    BoardTest::TearDown();
    usbemu::Reset();
    folder_.Leave();
  }

  static void Tick() { FireTimer(panelMain, PANELMAIN_TIMER); }
  static bool Up() {
    int v = 0;
    GetCtrlVal(panelMain, PANELMAIN_USB_ALIVE, &v);
    return v == 1 && usb_connectQ() == 1;
  }

  // Ticks until the board is up; the number of ticks it took, or -1 after max ticks.
  static int TicksUntilUp(int max) {
    for (int i = 1; i <= max; ++i) {
      Tick();
      if (Up()) return i;
    }
    return -1;
  }

  static uint16_t LmxReg(int board, int reg) {
    uint16_t v = 0;
    usbemu::Inspect(board, [&](sim::Bridge& b) { v = b.Lmx().Reg(reg); });
    return v;
  }

  std::unique_ptr<FtDriver> driver_;
  testsupport::WorkingFolder folder_;
};
