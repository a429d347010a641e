// SPI transfers: each one is a single MPSSE write that selects the chip, clocks the bytes and
// restores the whole pin image, so a transfer costs one USB write whatever its length.
#include "spi/spi.h"

#include <new>
#include <optional>

#include "core/log.h"
#include "core/runtime.h"
#include "spi/bus.h"
#include "usb/connection.h"

namespace {

constexpr LogModule kLog("spi");
constexpr int kShortMax = 8;  // data bytes a wrt_SPI transfer carries
constexpr double kReadSettle = 0.003;

unsigned char readBuffer[256];  // rd_SPI's result; valid until the next rd_SPI

// The two port bytes with chip-select line c pulled low.
void selectedLevels(int c, unsigned char* low, unsigned char* high) {
  *low = PinImage()[1];
  *high = PinImage()[4];
  if (c >= 0 && c <= 7) *low = static_cast<unsigned char>(*low & ~(1u << c));
  if (c >= 8 && c <= 15) *high = static_cast<unsigned char>(*high & ~(1u << (c - 8)));
}

// The write frame: select, shift the data out, release. The high byte is set once more with
// the chip still selected before the release. The caller holds the bus lock.
MpsseFrame writeFrame(uint32_t n, const unsigned char* data, int c) {
  unsigned char low, high;
  selectedLevels(c, &low, &high);
  MpsseFrame f;
  spi_select(f, c);
  f.Out(data, n).SetHigh(high, PinImage()[5]);
  spi_release(f);
  return f;
}

}  // namespace

void spi_select(MpsseFrame& frame, int c) {
  unsigned char low, high;
  selectedLevels(c, &low, &high);
  frame.SetLow(low, PinImage()[2]).SetHigh(high, PinImage()[5]);
}

void spi_release(MpsseFrame& frame) {
  frame.SetLow(PinImage()[1], PinImage()[2]).SetHigh(PinImage()[4], PinImage()[5]);
}

uint32_t spi_exchange(int c, const unsigned char* out, uint32_t outCount, unsigned char* in,
                      uint32_t inCount, double settle) {
  // A zero count would read 65536 in the length field; the bridge would shift that many.
  if (inCount == 0 || inCount > mpsse::kMaxShiftBytes || outCount > mpsse::kMaxShiftBytes) {
    kLog.Warning("spi_exchange: %u out, %u in refused; nothing sent\n", outCount, inCount);
    return 0;
  }
  BusLockGuard bus;
  MpsseFrame f;
  spi_select(f, c);
  if (outCount > 0) f.Out(out, outCount);
  f.In(inCount);
  spi_release(f);
  DWORD written = 0;
  FT_Write(BusHandle(), f.data(), static_cast<DWORD>(f.size()), &written);
  if (settle > 0) Delay(settle);
  DWORD waiting = 0;
  FT_GetQueueStatus(BusHandle(), &waiting);
  DWORD got = 0;
  FT_Read(BusHandle(), in, inCount, &got);
  return got;
}

void wrt_SPI(uint16_t n, const unsigned char* data, int c) {
  // A zero count would make the bridge clock 65536 bytes and more than 8 do not fit the
  // frame; either would put garbage on the bus.
  if (n == 0 || n > kShortMax) {
    kLog.Warning("wrt_SPI: %d data bytes refused (1 to %d); nothing sent\n", n, kShortMax);
    return;
  }
  BusLockGuard bus;
  const MpsseFrame frame = writeFrame(n, data, c);
  const DWORD size = static_cast<DWORD>(frame.size());
  DWORD written = 0;
  FT_STATUS status = FT_Write(BusHandle(), frame.data(), size, &written);
  if (status != FT_OK) {
    if (status == FT_IO_ERROR) {
      kLog.Error("IO Error on write\n");
    } else {
      kLog.Error("FT Status: %d\n", static_cast<int>(status));
    }
  }
  if (written != size) {
    kLog.Error("Wrong number of bytes sent.  %d instead of %d.  (wrt_SPI)\n",
               static_cast<int>(written), static_cast<int>(size));
  }
}

bool wrt_SPI_F(uint32_t n, const unsigned char* data, int c) {
  if (n == 0 || n > mpsse::kMaxShiftBytes) {
    kLog.Warning("wrt_SPI_F: %u data bytes refused (1 to %u); nothing sent\n", n,
                 mpsse::kMaxShiftBytes);
    return true;
  }

  BusLockGuard bus;
  if (BusHandle() == kNoDevice) return false;
  std::optional<MpsseFrame> frame;
  try {
    frame = writeFrame(n, data, c);
  } catch (const std::bad_alloc&) {
    bus.Release();  // nothing was sent; the report needs no bus
    kLog.Error("wrt_SPI_F: no memory for a %u-byte transfer; nothing sent\n", n);
    return true;
  }
  DWORD written = 0;
  bool there = true;
  if (FT_Write(BusHandle(), frame->data(), static_cast<DWORD>(frame->size()), &written) != FT_OK) {
    DWORD rx = 0, tx = 0, events = 0;
    there = FT_GetStatus(BusHandle(), &rx, &tx, &events) == FT_OK;
  }
  return there;
}

unsigned char* rd_SPI(uint8_t n, uint8_t c) {
  if (BusHandle() == kNoDevice) return nullptr;
  if (n == 0) {
    // The length field would read 255 and the bridge would clock 256 bytes.
    kLog.Warning("rd_SPI: a read of 0 bytes refused; nothing sent\n");
    return nullptr;
  }

  spi_exchange(c, nullptr, 0, readBuffer, n, kReadSettle);
  return readBuffer;
}
