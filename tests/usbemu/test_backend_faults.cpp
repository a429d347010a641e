// The libftdi1 backend under the faults a bench sees, on the emulated bridge: the board comes
// back after a glitch, a port cycle, an unplug; no dead handle keeps the bridge's interface;
// unrelated devices and refused opens are reported the way an operator can act on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "signal/dac.h"
#include "signal/drift.h"
#include "tests/usbemu/usb_fixture.h"
#include "usb/factory_eeprom.h"

namespace {

using Bytes = std::vector<uint8_t>;

class UsbFaultTest : public UsbTest {
 protected:
  // The supervisor finds the board and brings it up.
  void BringUp() {
    waitingFlag = 1;
    ASSERT_EQ(TicksUntilUp(1), 1);
  }
  // What fn added to the message log (which the program also sends to standard error).
  std::string Logged(const std::function<void()>& fn) {
    ShowLog();
    const std::string before = Log();
    fn();
    return Log().substr(before.size());
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// One failed status poll: the handle is given up, and the device opens again at the next
// tick instead of being refused as busy by its own dead handle.
TEST_F(UsbFaultTest, FailedStatusPollCostsOneReopen) {
  usbemu::Add({});
  BringUp();
  usbemu::FailTransfers(0, 1);
  EXPECT_EQ(usb_connectQ(), 0);
  EXPECT_EQ(usbemu::GetCounts().claims, 0) << "a dead handle keeps the interface";
  EXPECT_EQ(TicksUntilUp(2), 1);
  const usbemu::Counts c = usbemu::GetCounts();
  EXPECT_EQ(c.handles, 1);
  EXPECT_EQ(c.claims, 1);
}

// Unplugged and plugged in again: back within two ticks, and the old handle is closed.
TEST_F(UsbFaultTest, UnplugAndReplugLeaveNoHandleBehind) {
  usbemu::Add({});
  BringUp();
  usbemu::Unplug(0);
  Tick();
  EXPECT_FALSE(Up());
  EXPECT_EQ(usbemu::GetCounts().handles, 0);
  usbemu::Plug(0);
  EXPECT_GE(TicksUntilUp(2), 1);
  const usbemu::Counts c = usbemu::GetCounts();
  EXPECT_EQ(c.handles, 1);
  EXPECT_EQ(c.staleHandles, 0);
  EXPECT_EQ(c.contexts, 1);
  EXPECT_EQ(c.handleContexts, 1);
  EXPECT_EQ(LmxReg(0, 0) & 0x2, 0);  // the synthesizer got its configuration again
}

// Factory programming cycles the port. The board is found again with the description its
// EEPROM now holds, whether the bridge re-enumerates (serial changed) or keeps its address
// (only the description changed), and also when the bridge does not read its EEPROM on a
// port reset (then the new description shows after the next power-up).
struct CycleCase {
  const char* name;
  bool reload;
  bool serialChanges;
  const char* afterCycle;
};

void PrintTo(const CycleCase& c, std::ostream* os) {
  *os << c.name;
}

class UsbCycleTest : public UsbFaultTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(UsbCycleTest, FactoryProgrammingFindsTheBoardAgain) {
  const CycleCase& c = GetParam();
  // Boards 5 to 7 are the ones fixRev relabels as D, serial unchanged.
  usbemu::Add({{'C', "ZORV_KELDORC", c.serialChanges ? "SN0031" : "SN0006"}, 0x6014, false});
  usbemu::SetEepromReloadOnReset(c.reload);
  BringUp();
  const int address = usbemu::Address(0);
  PopupHandler h;
  h.generic = [](const std::string&, const std::string&, const std::string[3],
                 std::string* response, int) {
    *response = "042";
    return VAL_GENERIC_POPUP_BTN2;  // program as D
  };
  SetPopupHandler(h);
  ::testing::internal::CaptureStdout();
  if (c.serialChanges) {
    progEEPROM();
  } else {
    fixRev();
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(usbemu::Address(0) != address, c.reload && c.serialChanges);

  ASSERT_GE(TicksUntilUp(2), 1) << "the board never came back";
  EXPECT_STREQ(DeviceDescription(), c.afterCycle);
  EXPECT_EQ(usbemu::GetCounts().handles, 1);
  usbemu::Unplug(0);
  usbemu::Plug(0);
  ASSERT_GE(TicksUntilUp(3), 1);
  EXPECT_STREQ(DeviceDescription(), "ZORV_KELDORD");
}

INSTANTIATE_TEST_SUITE_P(
    PortCycles, UsbCycleTest,
    ::testing::Values(CycleCase{"ReenumeratesWithNewSerial", true, true, "ZORV_KELDORD"},
                      CycleCase{"KeepsItsAddress", true, false, "ZORV_KELDORD"},
                      CycleCase{"NoEepromReadOnReset", false, true, "ZORV_KELDORC"}),
    [](const auto& info) { return std::string(info.param.name); });

// More bytes wait than one libftdi read hands over: the count is all of them.
TEST_F(UsbFaultTest, ReceiveQueueCountsEveryWaitingByte) {
  usbemu::Add({});
  OpenBoard();
  const Bytes reads(5000, 0x81);  // one byte back per command
  DWORD written = 0;
  ASSERT_EQ(FT_Write(BusHandle(), reads.data(), 5000, &written), FT_OK);
  DWORD waiting = 0;
  ASSERT_EQ(FT_GetQueueStatus(BusHandle(), &waiting), FT_OK);
  EXPECT_EQ(waiting, 5000u);
  Bytes got(5000);
  DWORD n = 0;
  ASSERT_EQ(FT_Read(BusHandle(), got.data(), 5000, &n), FT_OK);
  EXPECT_EQ(n, 5000u);
}

// A blank bridge (no serial string) on the same bus is listed but not complained about.
TEST_F(UsbFaultTest, BlankBridgeIsSkippedQuietly) {
  usbemu::BoardSpec blank;
  blank.blank = true;
  usbemu::Add(blank);
  usbemu::Add({});
  const std::string err = Logged([] {
    ASSERT_EQ(usb_aliveQ(), 1);
    ASSERT_EQ(init_usb(), 1);
  });
  EXPECT_EQ(err, "");
  EXPECT_STREQ(DeviceDescription(), "ZORV_KELDORC");
  FT_DEVICE_LIST_INFO_NODE list[2];
  DWORD n = 0;
  ASSERT_EQ(FT_GetDeviceInfoList(list, 2, &n), FT_OK);
  ASSERT_EQ(n, 2u);
  EXPECT_STREQ(list[0].Description, "Single RS232-HS");
  EXPECT_STREQ(list[0].SerialNumber, "");
}

// Without permission the board is not opened, and the operator is told once, however often
// the supervisor tries; an interface held by another program likewise.
TEST_F(UsbFaultTest, RefusedOpensAreReportedOnceAndRecover) {
  usbemu::Add({});
  usbemu::DenyAccess(true);
  std::string err = Logged([] {
    for (int i = 0; i < 5; ++i) Tick();
  });
  EXPECT_FALSE(Up());
  EXPECT_EQ(Count(err, "USB permission denied"), 1) << err;
  usbemu::DenyAccess(false);
  EXPECT_EQ(TicksUntilUp(1), 1);

  closeUsb();
  usbemu::ClaimElsewhere(0, true);
  err = Logged([] {
    for (int i = 0; i < 5; ++i) Tick();
  });
  EXPECT_FALSE(Up());
  EXPECT_EQ(Count(err, "Cannot open the USB bridge"), 1) << err;
  usbemu::ClaimElsewhere(0, false);
  EXPECT_EQ(TicksUntilUp(1), 1);
}

// EEPROM words are written after the preamble libftdi sends (reset, modem status, latency
// 0x77); the program's latency timer is restored afterwards.
TEST_F(UsbFaultTest, EepromWritePreambleAndLatencyRestored) {
  usbemu::Add({});
  OpenBoard();
  usbemu::ClearControlLog();
  ASSERT_EQ(FT_WriteEE(BusHandle(), 10, 0x1234), FT_OK);
  std::vector<std::string> seen;
  for (const usbemu::Control& c : usbemu::ControlLog()) {
    char line[32];
    std::snprintf(line, sizeof line, "%02X %04X %04X", c.request, c.value, c.index);
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"00 0000 0001", "05 0000 0001", "09 0077 0001",
                                            "91 1234 000A", "09 0001 0001"}));
}

// Re-plugging while the drift worker runs: the new handle is handed over under the bus lock
// (the ThreadSanitizer build checks it), and the drift goes on on the new handle.
TEST_F(UsbFaultTest, ReplugDuringADrift) {
  usbemu::Add({});
  BringUp();
  SetCtrlVal(panelMore, PANELMORE_DRIFT_TARGET, 0);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_VALUE, 0.01f);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_STEPS, 2);
  SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, 1);
  CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);
  ASSERT_GT(DriftWorkerId(), 0);
  for (int round = 0; round < 3; ++round) {
    usbemu::Unplug(0);
    Tick();
    usbemu::Plug(0);
    EXPECT_GE(TicksUntilUp(2), 1) << "round " << round;
  }
  // The hand-over itself, many times while the worker sends bursts. How many bursts fall
  // into a given number of hand-overs is the scheduler's affair: after its share, this thread
  // goes on until the worker has made progress (at most 20 s, a bound for a broken build only).
  const FT_HANDLE h = BusHandle();
  const unsigned before = DriftBursts();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0;
       i < 20000 || (DriftBursts() < before + 2 && std::chrono::steady_clock::now() < deadline);
       ++i) {
    SetHandle(h);
  }
  EXPECT_GE(DriftBursts(), before + 2);
  EXPECT_TRUE(StopDriftAndWait(20000));
  EXPECT_TRUE(Up());
}

}  // namespace
