// The bridge on real hardware, through libftdi1 and libusb. The driver operations the program
// uses are mapped onto libftdi calls; what libftdi lacks (a receive-queue count, reads with a
// time-out, EEPROM word writes below the configuration area, the user area) is built here.
#include "usb/ftdi_backend.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/runtime.h"
#include "usb/connection.h"
#include "usb/ee_layout.h"

namespace {

constexpr int kVendor = 0x0403;
constexpr int kProducts[] = {0x6014, 0x6010};  // single-channel and dual-channel high-speed
constexpr DWORD kType232H = 8, kType2232H = 6;
constexpr DWORD kFlagOpened = 1, kFlagHighSpeed = 2;
constexpr int kWriteEepromRequest = 0x91;  // the vendor request libftdi uses internally
constexpr int kVendorOut = 0x40;
constexpr int kReadEepromRequest = 0x90;
constexpr int kVendorIn = 0xC0;
constexpr unsigned kProbeTimeoutMs = 500;
constexpr double kPollSeconds = 0.001;          // between reads that found nothing yet
constexpr unsigned char kEepromLatency = 0x77;  // set while EEPROM words are written
constexpr unsigned char kDefaultLatency = 16;   // the bridge's latency timer after reset

const std::string kPermissionMessage =
    std::string("USB permission denied opening the bridge: the udev rule ") + kUdevRuleName +
    " (installed by the prbsgen package; see 'man prbsgen') gives the user at the seat access; "
    "re-plug the board after installing it\n";

constexpr LogModule kLog("usb");

// Reported once per cause, so that the supervisor's polling does not flood the log. The
// message log reaches standard error (and the journal) by itself.
void ReportOnce(std::set<std::string>* seen, const std::string& key, const char* message) {
  if (!seen->insert(key).second) return;
  kLog.Error("%s", message);
}

struct Listed {
  libusb_device* dev = nullptr;  // one reference held while listed
  int product = 0;
  std::string description, serial;
};

struct OpenDev {
  ftdi_context* ctx = nullptr;
  libusb_device* dev = nullptr;  // one reference held while open
  std::deque<uint8_t> rx;        // bytes read from the chip but not yet handed out
  DWORD readTimeoutMs = 0;
  unsigned char latency = kDefaultLatency;
  // The device stopped answering or was re-enumerated. Its USB handle is closed at once, so
  // that nothing keeps the bridge's interface claimed; only Close forgets the handle.
  bool gone = false;
};

class LibFtdiDriver : public FtDriver {
 public:
  // One libusb context for everything: the enumeration's. Every device handle is opened on
  // it, and libftdi's own calls (its asynchronous transfers wait for events on ctx->usb_ctx)
  // must see that same context.
  LibFtdiDriver() {
    enumCtx_ = ftdi_new();
    if (enumCtx_ == nullptr) {
      ReportOnce(&reported_, "nousb",
                 "USB is not available: libusb could not start, no bridge can be found\n");
    }
  }

  ~LibFtdiDriver() override {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [h, o] : open_) CloseOpen(&o);
    open_.clear();
    ClearList();
    if (enumCtx_) ftdi_free(enumCtx_);
  }

  const char* Name() const override { return "libftdi1"; }

  FT_STATUS CreateDeviceInfoList(DWORD* numDevices) override {
    if (numDevices == nullptr) return FT_INVALID_PARAMETER;
    *numDevices = 0;
    std::lock_guard<std::mutex> lock(m_);
    if (FT_STATUS st = Enumerate(); st != FT_OK) return st;
    *numDevices = static_cast<DWORD>(list_.size());
    return FT_OK;
  }

  FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD capacity,
                              DWORD* numDevices) override {
    if (numDevices == nullptr || (list == nullptr && capacity > 0)) return FT_INVALID_PARAMETER;
    *numDevices = 0;
    std::lock_guard<std::mutex> lock(m_);
    if (enumCtx_ == nullptr) return FT_DEVICE_NOT_FOUND;
    for (size_t i = 0; i < list_.size() && i < capacity; ++i) {
      const Listed& l = list_[i];
      FT_DEVICE_LIST_INFO_NODE& n = list[i];
      n = FT_DEVICE_LIST_INFO_NODE{};
      n.Type = l.product == 0x6010 ? kType2232H : kType232H;
      n.ID = static_cast<DWORD>(kVendor << 16 | l.product);
      n.LocId =
          static_cast<DWORD>(libusb_get_bus_number(l.dev) << 8 | libusb_get_device_address(l.dev));
      n.ftHandle = HandleOf(l.dev);
      n.Flags = kFlagHighSpeed | (n.ftHandle != 0 ? kFlagOpened : 0);
      CopyText(n.SerialNumber, sizeof n.SerialNumber, l.serial);
      CopyText(n.Description, sizeof n.Description, l.description);
    }
    *numDevices = static_cast<DWORD>(list_.size());
    return FT_OK;
  }

  // Opens the entry of the last enumeration; libftdi detaches the kernel's serial driver.
  FT_STATUS Open(int index, FT_HANDLE* handle) override {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_);
    if (enumCtx_ == nullptr || index < 0 || static_cast<size_t>(index) >= list_.size()) {
      return FT_DEVICE_NOT_FOUND;
    }
    libusb_device* dev = list_[index].dev;
    if (HandleOf(dev) != 0) return FT_DEVICE_NOT_OPENED;
    ftdi_context* ctx = NewDeviceContext();
    if (ctx == nullptr) return FT_INSUFFICIENT_RESOURCES;
    ftdi_set_interface(ctx, INTERFACE_A);
    if (ftdi_usb_open_dev(ctx, dev) < 0) {
      ExplainOpenFailure(dev, ftdi_get_error_string(ctx));
      FreeDeviceContext(ctx);
      return FT_DEVICE_NOT_OPENED;
    }
    OpenDev o;
    o.ctx = ctx;
    o.dev = libusb_ref_device(dev);
    const FT_HANDLE h = nextHandle_++;
    open_[h] = std::move(o);
    *handle = h;
    return FT_OK;
  }

  FT_STATUS Close(FT_HANDLE handle) override {
    std::lock_guard<std::mutex> lock(m_);
    auto it = open_.find(handle);
    if (it == open_.end()) return FT_INVALID_HANDLE;
    CloseOpen(&it->second);
    open_.erase(it);
    return FT_OK;
  }

  // The device answers while its modem status can be polled.
  FT_STATUS GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                      DWORD* eventStatus) override {
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    unsigned short modem = 0;
    if (ftdi_poll_modem_status(o->ctx, &modem) < 0) {
      Lose(o);
      return FT_IO_ERROR;
    }
    if (rxBytes) *rxBytes = static_cast<DWORD>(o->rx.size());
    if (txBytes) *txBytes = 0;
    if (eventStatus) *eventStatus = 0;
    return FT_OK;
  }

  // A USB reset of the port. The bridge restarts (and reads its EEPROM again). When the
  // descriptors it then reports differ, the kernel enumerates it anew and libusb answers
  // NOT_FOUND: this handle is done with and the next enumeration finds the device. When they
  // are the same, the handle stays valid (libusb claims the interface again) and the bridge
  // only needs setting up again.
  FT_STATUS CyclePort(FT_HANDLE handle) override {
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    const int rc = libusb_reset_device(o->ctx->usb_dev);
    o->rx.clear();
    o->latency = kDefaultLatency;
    if (rc == 0) return FT_OK;
    Lose(o);
    return rc == LIBUSB_ERROR_NOT_FOUND ? FT_OK : FT_IO_ERROR;
  }

  FT_STATUS GetLibraryVersion(DWORD* version) override {
    if (version == nullptr) return FT_INVALID_PARAMETER;
    const ftdi_version_info v = ftdi_get_library_version();
    *version = Pack(v.major, v.minor, v.micro);
    return FT_OK;
  }

  // There is no driver beneath libftdi other than libusb, so libusb's version stands in for
  // the driver version.
  FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) override {
    if (version == nullptr) return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    const libusb_version* v = libusb_get_version();
    *version = Pack(v->major, v->minor, v->micro);
    return FT_OK;
  }

  FT_STATUS ResetDevice(FT_HANDLE handle) override {
    return Call(handle, [](OpenDev* o) {
      o->rx.clear();
      return ftdi_usb_reset(o->ctx);
    });
  }

  FT_STATUS SetUSBParameters(FT_HANDLE handle, DWORD inSize, DWORD outSize) override {
    return Call(handle, [=](OpenDev* o) {
      int rc = ftdi_read_data_set_chunksize(o->ctx, inSize);
      if (rc >= 0) rc = ftdi_write_data_set_chunksize(o->ctx, outSize);
      return rc;
    });
  }

  FT_STATUS SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar,
                     UCHAR errorEnable) override {
    return Call(handle, [=](OpenDev* o) {
      int rc = ftdi_set_event_char(o->ctx, eventChar, eventEnable);
      if (rc >= 0) rc = ftdi_set_error_char(o->ctx, errorChar, errorEnable);
      return rc;
    });
  }

  // libusb's own transfer time-outs; our reads additionally end at the read time-out.
  FT_STATUS SetTimeouts(FT_HANDLE handle, DWORD readMs, DWORD writeMs) override {
    return Call(handle, [=](OpenDev* o) {
      o->readTimeoutMs = readMs;
      o->ctx->usb_read_timeout = static_cast<int>(readMs);
      o->ctx->usb_write_timeout = static_cast<int>(writeMs);
      return 0;
    });
  }

  // The bridge has no dead-man time-out that libftdi could set; nothing to do.
  FT_STATUS SetDeadmanTimeout(FT_HANDLE handle, DWORD) override {
    return Call(handle, [](OpenDev*) { return 0; });
  }

  FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) override {
    return Call(handle, [=](OpenDev* o) {
      const int rc = ftdi_set_latency_timer(o->ctx, ms);
      if (rc >= 0) o->latency = ms;
      return rc;
    });
  }

  // The driver's flow-control codes are the bridge's own (0, 0x100, 0x200, 0x400).
  FT_STATUS SetFlowControl(FT_HANDLE handle, WORD flow, UCHAR xon, UCHAR xoff) override {
    return Call(handle, [=](OpenDev* o) {
      if (flow == SIO_XON_XOFF_HS) return ftdi_setflowctrl_xonxoff(o->ctx, xon, xoff);
      return ftdi_setflowctrl(o->ctx, flow);
    });
  }

  FT_STATUS SetBreakOff(FT_HANDLE handle) override {
    return Call(handle, [](OpenDev* o) {
      return ftdi_set_line_property2(o->ctx, BITS_8, STOP_BIT_1, NONE, BREAK_OFF);
    });
  }

  FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) override {
    return Call(handle, [=](OpenDev* o) { return ftdi_set_bitmode(o->ctx, mask, mode); });
  }

  FT_STATUS Purge(FT_HANDLE handle, DWORD mask) override {
    return Call(handle, [=](OpenDev* o) {
      if (mask & FT_PURGE_RX) o->rx.clear();
      if ((mask & FT_PURGE_RX) && (mask & FT_PURGE_TX)) return ftdi_tcioflush(o->ctx);
      if (mask & FT_PURGE_RX) return ftdi_tciflush(o->ctx);
      if (mask & FT_PURGE_TX) return ftdi_tcoflush(o->ctx);
      return 0;
    });
  }

  FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
    if (written) *written = 0;
    if (buffer == nullptr && count > 0) return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    const int rc =
        ftdi_write_data(o->ctx, static_cast<const unsigned char*>(buffer), static_cast<int>(count));
    if (rc < 0) return FT_IO_ERROR;
    if (written) *written = static_cast<DWORD>(rc);
    return FT_OK;
  }

  // libftdi keeps no count of waiting bytes: whatever the chip has is read into our buffer.
  FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override {
    if (rxBytes == nullptr) return FT_INVALID_PARAMETER;
    *rxBytes = 0;
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    if (Drain(o) < 0) return FT_IO_ERROR;
    *rxBytes = static_cast<DWORD>(o->rx.size());
    return FT_OK;
  }

  // Collects bytes until count arrived or the read time-out passed.
  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
    if (read) *read = 0;
    if (buffer == nullptr && count > 0) return FT_INVALID_PARAMETER;
    std::unique_lock<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    const double deadline = Timer() + o->readTimeoutMs / 1000.0;
    while (o->rx.size() < count) {
      const int got = Drain(o);
      if (got < 0) return FT_IO_ERROR;
      if (o->rx.size() >= count || Timer() >= deadline) break;
      if (got == 0) {
        // Other threads' calls go on while this one waits for its bytes; the handle may
        // have been closed meanwhile.
        lock.unlock();
        Delay(kPollSeconds);
        lock.lock();
        if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
      }
    }
    const size_t n = std::min<size_t>(count, o->rx.size());
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i) {
      out[i] = o->rx.front();
      o->rx.pop_front();
    }
    if (read) *read = static_cast<DWORD>(n);
    return FT_OK;
  }

  FT_STATUS ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) override {
    if (value == nullptr) return FT_INVALID_PARAMETER;
    *value = 0;
    if (wordOffset >= static_cast<DWORD>(ee_layout::kWords)) return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    return ReadWord(o, static_cast<int>(wordOffset), value);
  }

  FT_STATUS WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) override {
    if (wordOffset >= static_cast<DWORD>(ee_layout::kWords)) return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    if (BeginEepromWrite(o) != FT_OK) return FT_EEPROM_WRITE_FAILED;
    FT_STATUS st = WriteWord(o, static_cast<int>(wordOffset), value);
    if (EndEepromWrite(o) != FT_OK) st = FT_EEPROM_WRITE_FAILED;
    return st;
  }

  FT_STATUS EE_UASize(FT_HANDLE handle, DWORD* size) override {
    if (size == nullptr) return FT_INVALID_PARAMETER;
    *size = 0;
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    uint16_t image[ee_layout::kWords];
    ee_layout::UserArea ua;
    if (FT_STATUS st = ReadUserArea(o, image, &ua); st != FT_OK) return st;
    *size = static_cast<DWORD>(ua.size);
    return FT_OK;
  }

  FT_STATUS EE_UARead(FT_HANDLE handle, UCHAR* buffer, DWORD length, DWORD* read) override {
    if (read) *read = 0;
    if (buffer == nullptr && length > 0) return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    uint16_t image[ee_layout::kWords];
    ee_layout::UserArea ua;
    if (FT_STATUS st = ReadUserArea(o, image, &ua); st != FT_OK) return st;
    const int n = std::min(static_cast<int>(length), ua.size);
    for (int i = 0; i < n; ++i) buffer[i] = ImageByte(image, ua.start + i);
    if (read) *read = static_cast<DWORD>(n);
    return FT_OK;
  }

  // Read the image, patch the user-area bytes, write back the words that changed, each one
  // followed by the checksum as the image then stands (ee_layout::WriteOrder). A damaged image (bad
  // checksum) is left alone: the bridge ignores such an EEPROM, and a fresh checksum would make it
  // take the damaged data.
  FT_STATUS EE_UAWrite(FT_HANDLE handle, const UCHAR* buffer, DWORD length) override {
    if (buffer == nullptr && length > 0) return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    uint16_t image[ee_layout::kWords];
    ee_layout::UserArea ua;
    if (FT_STATUS st = ReadUserArea(o, image, &ua); st != FT_OK) return st;
    if (!ee_layout::ChecksumValid(image)) return FT_EEPROM_NOT_PROGRAMMED;
    if (length > static_cast<DWORD>(ua.size)) return FT_INVALID_PARAMETER;
    if (BeginEepromWrite(o) != FT_OK) return FT_EEPROM_WRITE_FAILED;
    uint16_t next[ee_layout::kWords];
    std::memcpy(next, image, sizeof next);
    for (DWORD i = 0; i < length; ++i) {
      const int byte = ua.start + static_cast<int>(i);
      uint16_t& w = next[byte / 2];
      w = (byte & 1) ? static_cast<uint16_t>((w & 0x00FF) | buffer[i] << 8)
                     : static_cast<uint16_t>((w & 0xFF00) | buffer[i]);
    }
    next[ee_layout::kChecksumWord] = ee_layout::Checksum(next);
    FT_STATUS st = FT_OK;
    for (const ee_layout::WordWrite& w : ee_layout::WriteOrder(image, next)) {
      if (st == FT_OK) st = WriteWord(o, w.word, w.value);
    }
    if (EndEepromWrite(o) != FT_OK) st = FT_EEPROM_WRITE_FAILED;
    return st;
  }

  // A listed device's EEPROM through a handle of its own that claims no interface and
  // detaches no kernel driver: a bridge that is not the board's (a serial adapter in use) is
  // only looked at, never taken.
  FT_STATUS ReadListedEE(int index, WORD* words, DWORD count) override {
    if (words == nullptr || count > static_cast<DWORD>(ee_layout::kWords)) {
      return FT_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(m_);
    if (enumCtx_ == nullptr || index < 0 || static_cast<size_t>(index) >= list_.size()) {
      return FT_DEVICE_NOT_FOUND;
    }
    libusb_device_handle* h = nullptr;
    if (libusb_open(list_[index].dev, &h) != 0) return FT_DEVICE_NOT_OPENED;
    FT_STATUS st = FT_OK;
    for (DWORD i = 0; i < count && st == FT_OK; ++i) {
      unsigned char bytes[2] = {};
      const int rc = libusb_control_transfer(h, kVendorIn, kReadEepromRequest, 0,
                                             static_cast<uint16_t>(i), bytes, 2, kProbeTimeoutMs);
      if (rc != 2) st = FT_EEPROM_READ_FAILED;
      words[i] = static_cast<WORD>(bytes[0] | bytes[1] << 8);
    }
    libusb_close(h);
    return st;
  }

 private:
  static DWORD Pack(int major, int minor, int micro) {
    return static_cast<DWORD>((major & 0xFF) << 16 | (minor & 0xFF) << 8 | (micro & 0xFF));
  }

  static void CopyText(char* dst, size_t size, const std::string& src) {
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
  }

  static uint8_t ImageByte(const uint16_t* image, int byte) {
    const uint16_t w = image[byte / 2];
    return static_cast<uint8_t>((byte & 1) ? w >> 8 : w & 0xFF);
  }

  FT_STATUS Find(FT_HANDLE h, OpenDev** o) {
    auto it = open_.find(h);
    if (it == open_.end()) return FT_INVALID_HANDLE;
    if (it->second.gone) return FT_IO_ERROR;
    *o = &it->second;
    return FT_OK;
  }

  template <typename Fn>
  FT_STATUS Call(FT_HANDLE handle, Fn fn) {
    std::lock_guard<std::mutex> lock(m_);
    OpenDev* o = nullptr;
    if (FT_STATUS st = Find(handle, &o); st != FT_OK) return st;
    return fn(o) < 0 ? FT_IO_ERROR : FT_OK;
  }

  FT_HANDLE HandleOf(libusb_device* dev) const {
    for (const auto& [h, o] : open_) {
      if (!o.gone && o.dev == dev) return h;
    }
    return 0;
  }

  // libftdi contexts are made with their own libusb context; ours replaces it, and is taken
  // back before libftdi would end it.
  ftdi_context* NewDeviceContext() {
    ftdi_context* ctx = ftdi_new();
    if (ctx == nullptr) return nullptr;
    if (ctx->usb_ctx != nullptr) libusb_exit(ctx->usb_ctx);
    ctx->usb_ctx = enumCtx_->usb_ctx;
    return ctx;
  }

  static void FreeDeviceContext(ftdi_context* ctx) {
    ctx->usb_ctx = nullptr;
    ftdi_free(ctx);
  }

  // The device no longer answers on this handle: release the interface (when it is still
  // there to hear it) and close the USB handle now, so that opening the device again is not
  // refused as busy.
  static void Lose(OpenDev* o) {
    if (o->ctx && o->ctx->usb_dev) ftdi_usb_close(o->ctx);
    o->rx.clear();
    o->gone = true;
  }

  static void CloseOpen(OpenDev* o) {
    if (o->ctx) {
      if (o->ctx->usb_dev) ftdi_usb_close(o->ctx);
      FreeDeviceContext(o->ctx);
      o->ctx = nullptr;
    }
    if (o->dev) libusb_unref_device(o->dev);
    o->dev = nullptr;
  }

  void ClearList() {
    for (Listed& l : list_) libusb_unref_device(l.dev);
    list_.clear();
  }

  FT_STATUS Enumerate() {
    if (enumCtx_ == nullptr) return FT_DEVICE_NOT_FOUND;
    ClearList();
    bool anyFound = false;
    for (int product : kProducts) {
      ftdi_device_list* devs = nullptr;
      if (ftdi_usb_find_all(enumCtx_, &devs, kVendor, product) < 0) continue;
      anyFound = true;
      for (ftdi_device_list* d = devs; d != nullptr; d = d->next) {
        Listed l;
        l.dev = libusb_ref_device(d->dev);
        l.product = product;
        char manufacturer[128] = "", description[128] = "", serial[128] = "";
        // A bridge without a configuration EEPROM (a blank one, an unrelated board) has no
        // serial string: asking for it would fail the whole call, so it is not asked for.
        libusb_device_descriptor desc{};
        const bool hasSerial =
            libusb_get_device_descriptor(d->dev, &desc) == 0 && desc.iSerialNumber != 0;
        if (ftdi_usb_get_strings2(enumCtx_, d->dev, manufacturer, sizeof manufacturer, description,
                                  sizeof description, hasSerial ? serial : nullptr,
                                  hasSerial ? sizeof serial : 0) < 0) {
          ExplainOpenFailure(d->dev, ftdi_get_error_string(enumCtx_));
        }
        l.description = description;
        l.serial = serial;
        list_.push_back(std::move(l));
      }
      ftdi_list_free(&devs);
    }
    return anyFound ? FT_OK : FT_OTHER_ERROR;
  }

  // libftdi does not pass libusb's reason on; open the device once more to learn it, so that
  // a missing permission is named as such.
  void ExplainOpenFailure(libusb_device* dev, const char* ftdiError) {
    libusb_device_handle* h = nullptr;
    const int rc = libusb_open(dev, &h);
    if (rc == 0) {
      libusb_close(h);
    }
    // A device unplugged while it was being looked at: nothing to tell the operator.
    if (rc == LIBUSB_ERROR_NO_DEVICE) return;
    const std::string where = std::to_string(libusb_get_bus_number(dev)) + ":" +
                              std::to_string(libusb_get_device_address(dev));
    if (rc == LIBUSB_ERROR_ACCESS) {
      ReportOnce(&reported_, "perm " + where, kPermissionMessage.c_str());
      return;
    }
    const std::string line = "Cannot open the USB bridge at " + where + ": " +
                             (ftdiError ? ftdiError : "unknown error") + "\n";
    ReportOnce(&reported_, line, line.c_str());
  }

  // Takes what the chip has: libftdi returns with what arrived (0 bytes when nothing did),
  // since the chip answers every poll within its latency time. A read that fills the buffer
  // may have left more in libftdi's own buffer (it reads up to its chunk size per transfer),
  // so reading goes on until one comes back short. Returns the bytes taken, or an error.
  int Drain(OpenDev* o) {
    unsigned char buf[4096];
    int total = 0;
    for (;;) {
      const int rc = ftdi_read_data(o->ctx, buf, sizeof buf);
      if (rc < 0) return rc;
      o->rx.insert(o->rx.end(), buf, buf + rc);
      total += rc;
      if (rc < static_cast<int>(sizeof buf)) return total;
    }
  }

  FT_STATUS ReadWord(OpenDev* o, int offset, WORD* value) {
    unsigned short v = 0;
    if (ftdi_read_eeprom_location(o->ctx, offset, &v) < 0) return FT_EEPROM_READ_FAILED;
    *value = v;
    return FT_OK;
  }

  // Before EEPROM words are written, the bridge gets what libftdi's own EEPROM write sends
  // first (its authors traced it from the vendor's programming tool): a reset, a modem-status
  // poll and latency timer 0x77. Afterwards the latency timer the program chose is restored.
  FT_STATUS BeginEepromWrite(OpenDev* o) {
    unsigned short modem = 0;
    o->rx.clear();
    if (ftdi_usb_reset(o->ctx) < 0 || ftdi_poll_modem_status(o->ctx, &modem) < 0 ||
        ftdi_set_latency_timer(o->ctx, kEepromLatency) < 0) {
      return FT_IO_ERROR;
    }
    return FT_OK;
  }

  FT_STATUS EndEepromWrite(OpenDev* o) {
    return ftdi_set_latency_timer(o->ctx, o->latency) < 0 ? FT_IO_ERROR : FT_OK;
  }

  // libftdi's word write refuses the configuration area, so the vendor request it uses
  // internally is sent directly.
  FT_STATUS WriteWord(OpenDev* o, int offset, WORD value) {
    const int rc = libusb_control_transfer(o->ctx->usb_dev, kVendorOut, kWriteEepromRequest, value,
                                           static_cast<uint16_t>(offset), nullptr, 0,
                                           static_cast<unsigned>(o->ctx->usb_write_timeout));
    return rc < 0 ? FT_EEPROM_WRITE_FAILED : FT_OK;
  }

  FT_STATUS ReadUserArea(OpenDev* o, uint16_t* image, ee_layout::UserArea* ua) {
    for (int i = 0; i < ee_layout::kWords; ++i) {
      WORD w = 0;
      if (ReadWord(o, i, &w) != FT_OK) return FT_EEPROM_READ_FAILED;
      image[i] = w;
    }
    *ua = ee_layout::FindUserArea(image);
    return ua->ok ? FT_OK : FT_EEPROM_NOT_PROGRAMMED;
  }

  std::mutex m_;
  ftdi_context* enumCtx_ = nullptr;
  std::vector<Listed> list_;
  std::map<FT_HANDLE, OpenDev> open_;
  FT_HANDLE nextHandle_ = 1;
  std::set<std::string> reported_;
};

}  // namespace

std::unique_ptr<FtDriver> MakeLibFtdiDriver() {
  return std::make_unique<LibFtdiDriver>();
}
