// Inside the libusb stand-in: the bus with its bridges, what each enumeration showed, and the
// objects libusb hands out. One lock guards all of it.
#pragma once

#include <libusb.h>

#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/bridge.h"
#include "sim/history.h"
#include "tests/usbemu/usbemu.h"

namespace usbemu {

struct Physical;

// The device as one enumeration saw it. A re-plug or a re-enumeration makes a new one; the
// old one stays valid for whoever holds it, but no longer answers.
struct Enumeration {
  std::shared_ptr<Physical> phys;
  int address = 0;
  bool present = true;
  libusb_device_descriptor desc{};
  std::string manufacturer, product, serial;
};

// One bridge on the bus, across re-plugs.
struct Physical {
  explicit Physical(const BoardSpec& s) : spec(s), bridge(s.info) {}
  BoardSpec spec;
  sim::Bridge bridge;
  std::shared_ptr<Enumeration> current;  // null while unplugged
  uint8_t latencyMs = 16;
  int unplugCountdown = 0;
  int failCount = 0;
  int failCountdown = 0;  // the transfer that fails, counted down; 0: none
  bool heldElsewhere = false;
};

struct Bus {
  std::recursive_mutex m;
  std::vector<std::shared_ptr<Physical>> boards;
  std::set<libusb_context*> contexts;
  std::set<libusb_device_handle*> handles;
  std::vector<Control> controls;
  unsigned transfers = 0;  // wraps after 2^32 transfers; only differences are used
  int nextAddress = 5;
  bool denyAccess = false;
  bool reloadOnReset = false;
  bool usbTiming = false;
  bool envLoaded = false;
  double (*timer)() = nullptr;
  void (*delay)(double) = nullptr;
};

Bus& TheBus();
double Now();
void Wait(double seconds);
void LoadEnvironment(Bus& bus);  // the boards of USBEMU_BOARDS, once
// A fresh enumeration of the board's bridge as it reports itself now.
std::shared_ptr<Enumeration> Enumerate(Bus& bus, const std::shared_ptr<Physical>& p);
void DoUnplug(Physical& p);
// Counts a transfer against the board's faults: 0 to go on, or the error to fail with.
int CountTransfer(Bus& bus, Physical& p);
int VendorControl(Bus& bus, Physical& p, uint8_t type, uint8_t request, uint16_t value,
                  uint16_t index, unsigned char* data, uint16_t length);
int BulkOut(Bus& bus, Physical& p, const unsigned char* data, int length);
int BulkIn(Bus& bus, Physical& p, unsigned char* data, int length, unsigned timeoutMs);
int PortReset(Bus& bus, libusb_device_handle* h);

}  // namespace usbemu

// The opaque libusb objects, as the stand-in defines them.
struct libusb_context {
  std::deque<libusb_transfer*> completed;  // asynchronous transfers done, callbacks owed
  // As in libusb, a context hands out one device object per enumerated device, for as long
  // as the device is there; the context holds one reference to each.
  std::vector<libusb_device*> devices;
};

struct libusb_device {
  libusb_context* ctx = nullptr;
  std::shared_ptr<usbemu::Enumeration> en;
  int refs = 1;
};

struct libusb_device_handle {
  libusb_device* dev = nullptr;
  bool claimed = false;
};
