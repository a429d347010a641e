// A stand-in for libusb-1.0, for tests only: it is built as a shared library with libusb's
// soname, so that the system's libftdi1 and the program's backend, loaded in a test process,
// talk USB to emulated bridges instead of the kernel. Each emulated bridge is the simulated
// bridge of sim/bridge.h behind the USB requests a high-speed FTDI bridge answers: the device
// list and descriptors, the vendor control requests, bulk OUT into the MPSSE engine and bulk
// IN packets with the two modem-status bytes. The functions below set up the bus and inject
// the faults a bench sees (unplug, re-plug, no permission, an interface held elsewhere, a
// failed transfer).
//
// Without any call here, a process that loads the stand-in sees the boards named in the
// environment variable USBEMU_BOARDS ("C", "D" or "C:SN0042", comma separated; "blank" for a
// bridge with an empty EEPROM) and waits in real time. USBEMU_REALTIME=1 also makes every
// transfer cost what high-speed USB costs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/bridge.h"

#define USBEMU_API __attribute__((visibility("default")))

namespace usbemu {

struct BoardSpec {
  sim::BoardInfo info;
  uint16_t product = 0x6014;  // 0x6014 single channel (FT232H), 0x6010 dual channel
  bool blank = false;         // erased EEPROM: the bridge shows its factory descriptors
};

// One vendor control request as the bridge received it.
struct Control {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
};

struct Counts {
  int contexts = 0;        // libusb contexts alive
  int handles = 0;         // device handles open
  int claims = 0;          // interfaces claimed by open handles
  int staleHandles = 0;    // open handles whose device went away
  int handleContexts = 0;  // different contexts the open handles belong to
};

// Removes every bridge, fault and log; the clock hooks stay.
USBEMU_API void Reset();
USBEMU_API int Add(const BoardSpec& spec);  // plugged in at once; returns its index
USBEMU_API void Unplug(int board);
USBEMU_API void Plug(int board);  // powers up again, enumerates with a new address
// The board is unplugged just before the n-th USB transfer (control or bulk, on any handle)
// from now; 1 = the next one; 0 cancels.
USBEMU_API void UnplugBeforeTransfer(int board, int n);
// The next count transfers on the board fail with LIBUSB_ERROR_IO; the device stays.
USBEMU_API void FailTransfers(int board, int count);
// The n-th USB transfer on the board from now fails with LIBUSB_ERROR_IO (1 = the next one;
// 0 cancels); the device stays.
USBEMU_API void FailTransferAt(int board, int n);
USBEMU_API void DenyAccess(bool deny);  // libusb_open fails with LIBUSB_ERROR_ACCESS
// Another program holds interface 0 of the board: claiming it fails with LIBUSB_ERROR_BUSY.
USBEMU_API void ClaimElsewhere(int board, bool held);
// Whether a port reset makes the bridge read its EEPROM again (default false: public
// reports say the bridge needs a power cycle for that, see the README). When the
// descriptors it then reports differ, the device re-enumerates: the reset fails with
// LIBUSB_ERROR_NOT_FOUND and the board is listed again under a new address.
USBEMU_API void SetEepromReloadOnReset(bool reload);
// Transfers cost real USB time: at least one 125 us microframe per round trip, an empty read
// the latency timer, spent through the delay hook.
USBEMU_API void SetUsbTiming(bool on);

// The clock behind every wait (the latency timer) and every time stamp. Tests hand in the
// program's clock so that waits are virtual.
USBEMU_API void SetClock(double (*timer)(), void (*delay)(double seconds));

// Runs fn on the board's bridge under the bus lock (chips, EEPROM, lines).
USBEMU_API void Inspect(int board, const std::function<void(sim::Bridge&)>& fn);
USBEMU_API Counts GetCounts();
USBEMU_API int TransferCount();  // USB transfers so far
// The control log and the chips' records keep a window of their latest entries
// (sim/history.h), as the program may run on the stand-in for days; true keeps everything,
// for tests that read a whole session back.
USBEMU_API void KeepFullHistory(bool all);
USBEMU_API std::vector<Control> ControlLog();
USBEMU_API void ClearControlLog();
USBEMU_API int Address(int board);  // device address of its current enumeration (0: unplugged)

}  // namespace usbemu
