// The emulated bridges on the bus: enumeration, the vendor requests and bulk transfers of a
// high-speed FTDI bridge, the faults, and the control functions tests call.
#include "tests/usbemu/usbemu_bus.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "core/runtime.h"

// The simulated bridge stamps its SPI frames with Timer(); inside the stand-in that is the
// clock the test handed in (or real time).
double Timer() {
  return usbemu::Now();
}
void Delay(double seconds) {
  usbemu::Wait(seconds);
}

namespace usbemu {

namespace {

constexpr uint16_t kVendor = 0x0403;
constexpr int kPacket = 512;  // high-speed bulk packet
constexpr unsigned char kModemStatus[2] = {0x32, 0x60};
constexpr double kMicroframe = 125e-6;

using Lock = std::lock_guard<std::recursive_mutex>;

// The bridge's release number tells libftdi which chip it is.
uint16_t ReleaseOf(uint16_t product) {
  return product == 0x6010 ? 0x0700 : 0x0900;
}

void Cost(Bus& bus, double seconds) {
  if (bus.usbTiming) Wait(seconds);
}

}  // namespace

Bus& TheBus() {
  static Bus bus;
  return bus;
}

double Now() {
  Bus& bus = TheBus();
  if (bus.timer) return bus.timer();
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

void Wait(double seconds) {
  Bus& bus = TheBus();
  if (bus.delay) {
    bus.delay(seconds);
  } else if (seconds > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

void LoadEnvironment(Bus& bus) {
  if (bus.envLoaded) return;
  bus.envLoaded = true;
  if (const char* t = std::getenv("USBEMU_REALTIME"); t && std::strcmp(t, "1") == 0) {
    bus.usbTiming = true;
  }
  const char* boards = std::getenv("USBEMU_BOARDS");
  if (boards == nullptr) return;
  std::stringstream list(boards);
  for (std::string item; std::getline(list, item, ',');) {
    BoardSpec spec;
    if (item == "blank") {
      spec.blank = true;
    } else if (!item.empty()) {
      spec.info = sim::DefaultBoard(item[0]);
      if (item.size() > 2 && item[1] == ':') spec.info.serial = item.substr(2);
    } else {
      continue;
    }
    Add(spec);
  }
}

std::shared_ptr<Enumeration> Enumerate(Bus& bus, const std::shared_ptr<Physical>& p) {
  auto en = std::make_shared<Enumeration>();
  en->phys = p;
  en->address = bus.nextAddress++;
  const sim::BoardInfo& info = p->bridge.Info();
  en->manufacturer = info.manufacturer;
  en->product = info.description;
  en->serial = info.serial;
  libusb_device_descriptor& d = en->desc;
  d.bLength = LIBUSB_DT_DEVICE_SIZE;
  d.bDescriptorType = LIBUSB_DT_DEVICE;
  d.bcdUSB = 0x0200;
  d.bMaxPacketSize0 = 64;
  d.idVendor = kVendor;
  d.idProduct = p->spec.product;
  d.bcdDevice = ReleaseOf(p->spec.product);
  d.iManufacturer = en->manufacturer.empty() ? 0 : 1;
  d.iProduct = en->product.empty() ? 0 : 2;
  d.iSerialNumber = en->serial.empty() ? 0 : 3;
  d.bNumConfigurations = 1;
  return en;
}

void DoUnplug(Physical& p) {
  if (p.current) p.current->present = false;
  p.current.reset();
  p.bridge.PowerLoss();
  p.unplugCountdown = 0;
}

int CountTransfer(Bus& bus, Physical& p) {
  ++bus.transfers;
  if (p.unplugCountdown > 0 && --p.unplugCountdown == 0) DoUnplug(p);
  if (!p.current) return LIBUSB_ERROR_NO_DEVICE;
  if (p.failCountdown > 0 && --p.failCountdown == 0) return LIBUSB_ERROR_IO;
  if (p.failCount > 0) {
    --p.failCount;
    return LIBUSB_ERROR_IO;
  }
  return 0;
}

// The requests libftdi sends: reset and purges (0x00), modem control (0x01), flow control
// (0x02), baud rate (0x03), data characteristics (0x04), modem status (0x05), event and error
// characters (0x06, 0x07), latency timer (0x09 set, 0x0A get), bit mode (0x0B), pins (0x0C),
// EEPROM word read, write and erase (0x90, 0x91, 0x92).
int VendorControl(Bus& bus, Physical& p, uint8_t type, uint8_t request, uint16_t value,
                  uint16_t index, unsigned char* data, uint16_t length) {
  sim::Record(&bus.controls, Control{type, request, value, index});
  Cost(bus, kMicroframe);
  const bool in = (type & LIBUSB_ENDPOINT_IN) != 0;
  sim::Bridge& b = p.bridge;
  auto reply = [&](std::initializer_list<uint8_t> bytes) {
    if (!in || data == nullptr || length < bytes.size()) return int{LIBUSB_ERROR_OVERFLOW};
    int n = 0;
    for (uint8_t v : bytes) data[n++] = v;
    return n;
  };
  switch (request) {
    case 0x00:
      if (value == 0) b.Reset();
      if (value == 1) b.Purge(false, true);  // what the host sent, not yet executed
      if (value == 2) b.Purge(true, false);  // what waits for the host
      return 0;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x06:
    case 0x07:
      return 0;
    case 0x05:
      return reply({kModemStatus[0], kModemStatus[1]});
    case 0x09:
      p.latencyMs = static_cast<uint8_t>(value & 0xFF);
      return 0;
    case 0x0A:
      return reply({p.latencyMs});
    case 0x0B:
      b.SetBitMode(static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8));
      return 0;
    case 0x0C:
      return reply({static_cast<uint8_t>(b.Levels() & 0xFF)});
    case 0x90: {
      if (index >= sim::BridgeEeprom::kWords) return LIBUSB_ERROR_PIPE;
      const uint16_t w = b.EepromWord(index);
      return reply({static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)});
    }
    case 0x91:
      if (index >= sim::BridgeEeprom::kWords) return LIBUSB_ERROR_PIPE;
      b.SetEepromWord(index, value);
      return 0;
    case 0x92:
      for (int i = 0; i < sim::BridgeEeprom::kWords; ++i) b.SetEepromWord(i, 0xFFFF);
      return 0;
    default:
      return LIBUSB_ERROR_PIPE;  // the bridge stalls requests it does not know
  }
}

int BulkOut(Bus& bus, Physical& p, const unsigned char* data, int length) {
  Cost(bus, kMicroframe * (1 + length / (8 * kPacket)));
  p.bridge.Write(data, static_cast<size_t>(length));
  return length;
}

// Packets of at most 512 bytes, each led by the two modem-status bytes; a short packet ends
// the transfer. With nothing to send, the bridge answers when its latency timer runs out.
int BulkIn(Bus& bus, Physical& p, unsigned char* data, int length, unsigned timeoutMs) {
  if (p.bridge.Received() == 0) {
    const double latency = p.latencyMs / 1000.0;
    const double limit = timeoutMs == 0 ? latency : timeoutMs / 1000.0;
    Wait(latency < limit ? latency : limit);
    if (length < 2) return 0;
    std::memcpy(data, kModemStatus, 2);
    return 2;
  }
  Cost(bus, kMicroframe);
  int done = 0;
  while (length - done > 2) {
    const int room = std::min(kPacket, length - done) - 2;
    std::memcpy(data + done, kModemStatus, 2);
    const int n = static_cast<int>(p.bridge.Take(data + done + 2, static_cast<size_t>(room)));
    done += 2 + n;
    if (n < kPacket - 2) break;
  }
  return done;
}

// A USB reset of the port. The bridge restarts (MPSSE off, lines floating, latency timer
// back to 16 ms); when the bus is set to, it also reads its EEPROM again, and when its
// descriptors then differ, the kernel drops the device and enumerates it anew.
int PortReset(Bus& bus, libusb_device_handle* h) {
  const std::shared_ptr<Enumeration>& en = h->dev->en;
  Physical& p = *en->phys;
  if (!en->present) return LIBUSB_ERROR_NO_DEVICE;
  if (int rc = CountTransfer(bus, p); rc != 0) return rc;
  p.bridge.PowerLoss();
  p.latencyMs = 16;
  if (!bus.reloadOnReset) return 0;
  p.bridge.Reenumerate();
  std::shared_ptr<Enumeration> next = Enumerate(bus, en->phys);
  const bool changed =
      std::memcmp(&next->desc, &en->desc, sizeof next->desc) != 0 || next->serial != en->serial;
  if (!changed) {
    // Same device: the strings it answers with are read live from the bridge.
    en->manufacturer = next->manufacturer;
    en->product = next->product;
    return 0;
  }
  en->present = false;
  p.current = next;
  return LIBUSB_ERROR_NOT_FOUND;
}

// ---- control functions for tests -----------------------------------------------------------

void Reset() {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  bus.envLoaded = true;  // a test sets up its own bus
  for (auto& p : bus.boards) DoUnplug(*p);
  bus.boards.clear();
  bus.controls.clear();
  bus.transfers = 0;
  bus.denyAccess = false;
  bus.reloadOnReset = false;
  bus.usbTiming = false;
}

int Add(const BoardSpec& spec) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  auto p = std::make_shared<Physical>(spec);
  if (spec.blank) {
    for (int i = 0; i < sim::BridgeEeprom::kWords; ++i) p->bridge.SetEepromWord(i, 0xFFFF);
    p->bridge.Reenumerate();
  }
  p->current = Enumerate(bus, p);
  bus.boards.push_back(p);
  return static_cast<int>(bus.boards.size()) - 1;
}

namespace {
Physical* Board(Bus& bus, int i) {
  if (i < 0 || static_cast<size_t>(i) >= bus.boards.size()) return nullptr;
  return bus.boards[i].get();
}
}  // namespace

void Unplug(int board) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (Physical* p = Board(bus, board)) DoUnplug(*p);
}

void Plug(int board) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  Physical* p = Board(bus, board);
  if (p == nullptr || p->current) return;
  p->bridge.PowerLoss();
  p->bridge.PowerOnChips();
  p->bridge.Reenumerate();
  p->latencyMs = 16;
  p->current = Enumerate(bus, bus.boards[board]);
}

void UnplugBeforeTransfer(int board, int n) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (Physical* p = Board(bus, board)) p->unplugCountdown = n < 0 ? 0 : n;
}

void FailTransferAt(int board, int n) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (Physical* p = Board(bus, board)) p->failCountdown = n < 0 ? 0 : n;
}

void FailTransfers(int board, int count) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (Physical* p = Board(bus, board)) p->failCount = count < 0 ? 0 : count;
}

void DenyAccess(bool deny) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  bus.denyAccess = deny;
}

void ClaimElsewhere(int board, bool held) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (Physical* p = Board(bus, board)) p->heldElsewhere = held;
}

void SetEepromReloadOnReset(bool reload) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  bus.reloadOnReset = reload;
}

void SetUsbTiming(bool on) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  bus.usbTiming = on;
}

void SetClock(double (*timer)(), void (*delay)(double)) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  bus.timer = timer;
  bus.delay = delay;
}

void Inspect(int board, const std::function<void(sim::Bridge&)>& fn) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (Physical* p = Board(bus, board)) fn(p->bridge);
}

Counts GetCounts() {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  Counts c;
  c.contexts = static_cast<int>(bus.contexts.size());
  std::set<libusb_context*> used;
  for (libusb_device_handle* h : bus.handles) {
    ++c.handles;
    if (h->claimed) ++c.claims;
    if (!h->dev->en->present) ++c.staleHandles;
    used.insert(h->dev->ctx);
  }
  c.handleContexts = static_cast<int>(used.size());
  return c;
}

int TransferCount() {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  return static_cast<int>(bus.transfers);
}

std::vector<Control> ControlLog() {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  return bus.controls;
}

void KeepFullHistory(bool all) {
  sim::KeepFullHistory(all);
}

void ClearControlLog() {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  bus.controls.clear();
}

int Address(int board) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  Physical* p = Board(bus, board);
  return p && p->current ? p->current->address : 0;
}

}  // namespace usbemu
