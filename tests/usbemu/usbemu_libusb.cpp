// The libusb-1.0 functions libftdi1 and the program's backend call, answered by the emulated
// bus. Signatures are those of the installed libusb.h; nothing else of libusb is provided.
#include <libusb.h>

#include <algorithm>
#include <cstring>

#include "tests/usbemu/usbemu_bus.h"

using usbemu::Bus;
using usbemu::TheBus;
using Lock = std::lock_guard<std::recursive_mutex>;

// The C linkage keeps libusb's unmangled names, and default visibility exports them, so that
// callers bind to these functions as they would to the real library.
#define USBEMU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Every call on a handle: the device must still be there, and the transfer is counted.
int Check(Bus& bus, libusb_device_handle* h, bool transfer) {
  // The null test comes first because callers read h->dev right after a successful Check without
  // testing it again.
  if (h == nullptr || h->dev == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  usbemu::Enumeration& en = *h->dev->en;
  // Presence is judged on the enumeration the handle was opened on, not on the board. After a
  // re-plug the board answers again under a new enumeration, but this handle keeps failing. Such
  // calls return before CountTransfer, so they use up none of the board's pending faults.
  if (!en.present) return LIBUSB_ERROR_NO_DEVICE;
  if (!transfer) return 0;
  // The transfer can itself trigger the fault: after UnplugBeforeTransfer(board, 1) the countdown
  // drops from 1 to 0 here, the board is unplugged and the caller gets LIBUSB_ERROR_NO_DEVICE.
  return usbemu::CountTransfer(bus, *en.phys);
}

// The count is a plain int, so callers hold the bus lock. Deleting the device also drops its share
// of the Enumeration.
void Unref(libusb_device* dev) {
  if (dev != nullptr && --dev->refs == 0) delete dev;
}

// The addresses must match those libusb_bulk_transfer accepts: 0x81 carries data to the host, 0x02
// to the bridge. 512 is the high-speed bulk packet size that BulkIn also splits its data by.
const libusb_endpoint_descriptor kEndpoints[2] = {
    {LIBUSB_DT_ENDPOINT_SIZE, LIBUSB_DT_ENDPOINT, 0x81, LIBUSB_TRANSFER_TYPE_BULK, 512, 0, 0, 0,
     nullptr, 0},
    {LIBUSB_DT_ENDPOINT_SIZE, LIBUSB_DT_ENDPOINT, 0x02, LIBUSB_TRANSFER_TYPE_BULK, 512, 0, 0, 0,
     nullptr, 0},
};
// The endpoint count of 2 must agree with the length of kEndpoints. Class, subclass and protocol
// 0xFF mean vendor specific, and the 2 after them is the string index that yields the product
// string.
const libusb_interface_descriptor kAltSetting = {LIBUSB_DT_INTERFACE_SIZE,
                                                 LIBUSB_DT_INTERFACE,
                                                 0,
                                                 0,
                                                 2,
                                                 0xFF,
                                                 0xFF,
                                                 0xFF,
                                                 2,
                                                 kEndpoints,
                                                 nullptr,
                                                 0};
const libusb_interface kInterface = {&kAltSetting, 1};

const libusb_version kVersion = {1, 0, 26, 11785, "", "usbemu"};

}  // namespace

// ---- contexts and the device list ----------------------------------------------------------

USBEMU_EXPORT int libusb_init(libusb_context** ctx) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  // Adds the boards through Add, which takes the bus lock again; this works because the mutex is
  // recursive. Only the first call has an effect, and none does after a test called Reset.
  usbemu::LoadEnvironment(bus);
  auto* c = new libusb_context;
  bus.contexts.insert(c);
  if (ctx) *ctx = c;
  return 0;
}

USBEMU_EXPORT void libusb_exit(libusb_context* ctx) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  // An unknown or null context, or one already closed, is not in the set and is ignored, so ctx is
  // dereferenced only if libusb_init made it.
  if (bus.contexts.erase(ctx) == 0) return;
  // Drops only the context's own reference; a device that an open handle or a caller still
  // references outlives the context.
  for (libusb_device* d : ctx->devices) Unref(d);
  delete ctx;
}

USBEMU_EXPORT ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (ctx == nullptr || bus.contexts.count(ctx) == 0) return LIBUSB_ERROR_INVALID_PARAM;
  // Devices that went away leave the context's cache.
  auto& cache = ctx->devices;
  for (auto it = cache.begin(); it != cache.end();) {
    if ((*it)->en->present) {
      ++it;
    } else {
      Unref(*it);
      it = cache.erase(it);
    }
  }
  std::vector<libusb_device*> devs;
  for (auto& p : bus.boards) {
    if (!p->current) continue;
    libusb_device* d = nullptr;
    for (libusb_device* c : cache) {
      // Compares enumerations, not boards, so a re-plugged board gets a new device object while an
      // unchanged one keeps its pointer from list to list.
      if (c->en == p->current) d = c;
    }
    if (d == nullptr) {
      // A new device starts with refs = 1, which is the cache's reference. The list adds its own
      // below, so a fresh device leaves with 2; freeing the list with unref brings it to 1, and
      // libusb_exit or the purge above to 0.
      d = new libusb_device;
      d->ctx = ctx;
      d->en = p->current;
      cache.push_back(d);
    }
    ++d->refs;
    devs.push_back(d);
  }
  // One slot more than there are devices, for the null that libusb_free_device_list stops at. With
  // no boards the caller still gets an array to free, and the result is 0.
  auto** out = new libusb_device*[devs.size() + 1];
  std::copy(devs.begin(), devs.end(), out);
  out[devs.size()] = nullptr;
  *list = out;
  return static_cast<ssize_t>(devs.size());
}

USBEMU_EXPORT void libusb_free_device_list(libusb_device** list, int unref) {
  if (list == nullptr) return;
  Bus& bus = TheBus();
  Lock lock(bus.m);
  // Without unref the caller keeps the list's references and has to drop each one with
  // libusb_unref_device.
  if (unref) {
    for (libusb_device** d = list; *d != nullptr; ++d) Unref(*d);
  }
  delete[] list;
}

USBEMU_EXPORT libusb_device* libusb_ref_device(libusb_device* dev) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  ++dev->refs;
  return dev;
}

USBEMU_EXPORT void libusb_unref_device(libusb_device* dev) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  Unref(dev);
}

USBEMU_EXPORT uint8_t libusb_get_bus_number(libusb_device*) {
  return 1;
}

USBEMU_EXPORT uint8_t libusb_get_device_address(libusb_device* dev) {
  return static_cast<uint8_t>(dev->en->address);
}

// Answers from what the enumeration recorded, so it needs no handle, counts no transfer and still
// works once the device is gone.
USBEMU_EXPORT int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  *desc = dev->en->desc;
  return 0;
}

USBEMU_EXPORT int libusb_get_config_descriptor(libusb_device*, uint8_t index,
                                               libusb_config_descriptor** config) {
  if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
  auto* c = new libusb_config_descriptor{};
  c->bLength = LIBUSB_DT_CONFIG_SIZE;
  c->bDescriptorType = LIBUSB_DT_CONFIG;
  // 9 + 9 + 2 * 7 = 32 bytes: the configuration, its one interface and both endpoints.
  c->wTotalLength = LIBUSB_DT_CONFIG_SIZE + LIBUSB_DT_INTERFACE_SIZE + 2 * LIBUSB_DT_ENDPOINT_SIZE;
  c->bNumInterfaces = 1;
  c->bConfigurationValue = 1;
  c->bmAttributes = 0x80;
  c->MaxPower = 50;  // 100 mA
  // Points at static data, so libusb_free_config_descriptor has only the outer struct to delete.
  c->interface = &kInterface;
  *config = c;
  return 0;
}

USBEMU_EXPORT void libusb_free_config_descriptor(libusb_config_descriptor* config) {
  delete config;
}

// ---- handles -------------------------------------------------------------------------------

USBEMU_EXPORT int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (!dev->en->present) return LIBUSB_ERROR_NO_DEVICE;
  if (bus.denyAccess) return LIBUSB_ERROR_ACCESS;
  auto* h = new libusb_device_handle;
  h->dev = dev;
  // The handle holds its own reference, so the caller may free the device list while the handle
  // stays open.
  ++dev->refs;
  bus.handles.insert(h);
  *handle = h;
  return 0;
}

USBEMU_EXPORT void libusb_close(libusb_device_handle* h) {
  if (h == nullptr) return;
  Bus& bus = TheBus();
  Lock lock(bus.m);
  // A handle that is not registered, such as one closed before, is ignored. A claim lives in the
  // handle, so closing also gives up the interface.
  if (bus.handles.erase(h) == 0) return;
  Unref(h->dev);
  delete h;
}

USBEMU_EXPORT int libusb_get_configuration(libusb_device_handle* h, int* config) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (int rc = Check(bus, h, false); rc != 0) return rc;
  *config = 1;
  return 0;
}

USBEMU_EXPORT int libusb_set_configuration(libusb_device_handle* h, int config) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (int rc = Check(bus, h, false); rc != 0) return rc;
  return config == 1 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

// One interface, claimed by one handle at a time (or by another program).
USBEMU_EXPORT int libusb_claim_interface(libusb_device_handle* h, int iface) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (int rc = Check(bus, h, false); rc != 0) return rc;
  if (iface != 0) return LIBUSB_ERROR_NOT_FOUND;
  // Claiming again on the same handle succeeds, even if ClaimElsewhere has been set since.
  if (h->claimed) return 0;
  if (h->dev->en->phys->heldElsewhere) return LIBUSB_ERROR_BUSY;
  for (libusb_device_handle* o : bus.handles) {
    // Compares the enumerations because each context has its own libusb_device for the same
    // bridge; comparing device pointers would miss a claim made through another context.
    if (o->claimed && o->dev->en == h->dev->en) return LIBUSB_ERROR_BUSY;
  }
  h->claimed = true;
  return 0;
}

USBEMU_EXPORT int libusb_release_interface(libusb_device_handle* h, int iface) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (h == nullptr || iface != 0 || !h->claimed) return LIBUSB_ERROR_NOT_FOUND;
  // The claim is cleared even when the device has gone, so GetCounts stops counting it; the return
  // value then reports the loss.
  h->claimed = false;
  return h->dev->en->present ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

// No kernel driver is bound to an emulated bridge.
USBEMU_EXPORT int libusb_detach_kernel_driver(libusb_device_handle* h, int) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (int rc = Check(bus, h, false); rc != 0) return rc;
  return LIBUSB_ERROR_NOT_FOUND;
}

USBEMU_EXPORT int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) {
  return 0;
}

USBEMU_EXPORT int libusb_reset_device(libusb_device_handle* h) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (h == nullptr || h->dev == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  // Check is not used here: PortReset tests presence and counts the transfer itself, and a second
  // count would advance the fault counters twice.
  return usbemu::PortReset(bus, h);
}

USBEMU_EXPORT const libusb_version* libusb_get_version(void) {
  return &kVersion;
}

// ---- transfers -----------------------------------------------------------------------------

USBEMU_EXPORT int libusb_control_transfer(libusb_device_handle* h, uint8_t type, uint8_t request,
                                          uint16_t value, uint16_t index, unsigned char* data,
                                          uint16_t length, unsigned int) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (int rc = Check(bus, h, true); rc != 0) return rc;
  // Comes after Check, so a refused standard request still counts as a transfer. Type 0xC0
  // (vendor, in) passes, 0x80 (standard, in) does not.
  if ((type & LIBUSB_REQUEST_TYPE_VENDOR) == 0) return LIBUSB_ERROR_PIPE;
  return usbemu::VendorControl(bus, *h->dev->en->phys, type, request, value, index, data, length);
}

USBEMU_EXPORT int libusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint,
                                       unsigned char* data, int length, int* transferred,
                                       unsigned int timeout) {
  // Set before any early return, so a failed transfer reports 0 bytes.
  if (transferred) *transferred = 0;
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (int rc = Check(bus, h, true); rc != 0) return rc;
  if (!h->claimed) return LIBUSB_ERROR_IO;  // the kernel refuses an unclaimed interface
  usbemu::Physical& p = *h->dev->en->phys;
  int n = 0;
  if (endpoint == 0x02) {
    n = usbemu::BulkOut(bus, p, data, length);
  } else if (endpoint == 0x81) {
    // Only reads use the timeout: it caps the wait for the latency timer when the bridge has no
    // data. That wait runs with the bus lock held, so other threads' calls that need the lock
    // block meanwhile.
    n = usbemu::BulkIn(bus, p, data, length, timeout);
  } else {
    return LIBUSB_ERROR_PIPE;
  }
  if (transferred) *transferred = n;
  return 0;
}

USBEMU_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* h, uint8_t index,
                                                     unsigned char* data, int length) {
  Bus& bus = TheBus();
  Lock lock(bus.m);
  if (index == 0) return LIBUSB_ERROR_INVALID_PARAM;  // as libusb itself answers
  // Reading a string counts as a transfer, so it can meet an injected fault like a control or bulk
  // transfer.
  if (int rc = Check(bus, h, true); rc != 0) return rc;
  const usbemu::Enumeration& en = *h->dev->en;
  const std::string* s = index == 1   ? &en.manufacturer
                         : index == 2 ? &en.product
                         : index == 3 ? &en.serial
                                      : nullptr;
  if (s == nullptr || s->empty()) return LIBUSB_ERROR_PIPE;
  if (length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  // Leaves room for the terminating zero, which the result does not count: "SN0042" read with
  // length 4 gives "SN0", a zero, and returns 3.
  const int n = std::min(static_cast<int>(s->size()), length - 1);
  std::memcpy(data, s->data(), static_cast<size_t>(n));
  data[n] = 0;
  return n;
}

// ---- asynchronous transfers: done at submission, their callbacks run by the event handler ---

USBEMU_EXPORT libusb_transfer* libusb_alloc_transfer(int isoPackets) {
  // libusb_transfer ends in a flexible array of packet descriptors, so their space is added by
  // hand. The raw allocation must be paired with ::operator delete, as in libusb_free_transfer.
  const size_t size = sizeof(libusb_transfer) +
                      sizeof(libusb_iso_packet_descriptor) * static_cast<size_t>(isoPackets);
  auto* t = static_cast<libusb_transfer*>(::operator new(size));
  std::memset(static_cast<void*>(t), 0, size);
  t->num_iso_packets = isoPackets;
  return t;
}

USBEMU_EXPORT void libusb_free_transfer(libusb_transfer* t) {
  ::operator delete(static_cast<void*>(t));
}

USBEMU_EXPORT int libusb_submit_transfer(libusb_transfer* t) {
  if (t == nullptr || t->dev_handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  int n = 0;
  const int rc =
      libusb_bulk_transfer(t->dev_handle, t->endpoint, t->buffer, t->length, &n, t->timeout);
  // A missing device fails the submission itself, and no callback follows. Other errors are
  // delivered later: after FailTransfers(board, 1) this returns 0, and the callback sees
  // LIBUSB_TRANSFER_ERROR with actual_length 0.
  if (rc == LIBUSB_ERROR_NO_DEVICE) return rc;
  Bus& bus = TheBus();
  Lock lock(bus.m);
  t->actual_length = n;
  t->status = rc == 0 ? LIBUSB_TRANSFER_COMPLETED : LIBUSB_TRANSFER_ERROR;
  // Queued on the context the device was listed from, so only event handling on that context runs
  // the callback.
  t->dev_handle->dev->ctx->completed.push_back(t);
  return 0;
}

USBEMU_EXPORT int libusb_cancel_transfer(libusb_transfer*) {
  return LIBUSB_ERROR_NOT_FOUND;  // every transfer completed at submission
}

USBEMU_EXPORT int libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval*,
                                                         int* completed) {
  libusb_transfer* t = nullptr;
  {
    Bus& bus = TheBus();
    Lock lock(bus.m);
    // With nothing queued it returns at once and ignores the timeout, since no transfer is ever
    // still under way.
    if (ctx == nullptr || ctx->completed.empty()) {
      if (completed) *completed = 1;
      return 0;
    }
    t = ctx->completed.front();
    ctx->completed.pop_front();
  }
  // Runs outside the lock, so a slow callback does not hold up other threads. The transfer is
  // already off the queue, so the callback may submit it again or free it; t is not touched
  // afterwards. Each call runs at most one callback, oldest first.
  if (t->callback) t->callback(t);
  return 0;
}

USBEMU_EXPORT int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}
