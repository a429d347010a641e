// SPI transfers: each one is a single MPSSE write that selects the chip, clocks the bytes and
// restores the whole pin image, so a transfer costs one USB write whatever its length.
#include "spi/spi.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/runtime.h"
#include "panel/log.h"
#include "spi/bus.h"
#include "usb/connection.h"

namespace {

constexpr int kFrameOverhead = 18;    // bytes of a write frame besides the data
constexpr int kShortMax = 8;          // data bytes wrt_SPI's own buffer carries
constexpr uint32_t kLongMax = 65536;  // the 16-bit length field of the clock-out command
constexpr int kReadFrame = 15;

unsigned char readBuffer[256];  // rd_SPI's result; valid until the next rd_SPI

// The two GPIO bytes with chip-select line c pulled low (lines outside 0-15 select nothing).
void selectedLevels(int c, unsigned char* low, unsigned char* high) {
  *low = pinImage[1];
  *high = pinImage[4];
  if (c >= 0 && c <= 7) *low = static_cast<unsigned char>(*low & ~(1u << c));
  if (c >= 8 && c <= 15) *high = static_cast<unsigned char>(*high & ~(1u << (c - 8)));
}

// Builds the n + 18 byte write frame into f; the caller holds the bus lock.
void buildWriteFrame(unsigned char* f, uint32_t n, const unsigned char* data, int c) {
  unsigned char low, high;
  selectedLevels(c, &low, &high);
  f[0] = 0x80;
  f[1] = low;
  f[2] = pinImage[2];
  f[3] = 0x82;
  f[4] = high;
  f[5] = pinImage[5];
  f[6] = 0x11;  // bytes out on the falling edge, MSB first
  f[7] = static_cast<unsigned char>((n - 1) & 0xFF);
  f[8] = static_cast<unsigned char>((n - 1) >> 8);
  std::memcpy(f + 9, data, n);
  unsigned char* t = f + 9 + n;
  // The high byte is set once more with the chip still selected before the release.
  t[0] = 0x82;
  t[1] = high;
  t[2] = pinImage[5];
  t[3] = 0x80;
  t[4] = pinImage[1];
  t[5] = pinImage[2];
  t[6] = 0x82;
  t[7] = pinImage[4];
  t[8] = pinImage[5];
}

}  // namespace

void wrt_SPI(uint16_t n, const unsigned char* data, int c) {
  // A zero count would make the bridge clock 65536 bytes and more than 8 do not fit the
  // frame; either would put garbage on the bus.
  if (n == 0 || n > kShortMax) {
    DbugPrintf("wrt_SPI: %d data bytes refused (1 to %d); nothing sent\n", n, kShortMax);
    return;
  }
  unsigned char frame[kShortMax + kFrameOverhead];
  const DWORD size = n + kFrameOverhead;

  CmtGetLock(busLock);
  buildWriteFrame(frame, n, data, c);
  DWORD written = 0;
  FT_STATUS status = FT_Write(ftHandle, frame, size, &written);
  if (status != FT_OK) {
    if (status == FT_IO_ERROR) {
      DbugPrintf("IO Error on write\n");
    } else {
      DbugPrintf("FT Status: %d\n", static_cast<int>(status));
    }
  }
  if (written != size) {
    DbugPrintf("Wrong number of bytes sent.  %d instead of %d.  (wrt_SPI)\n",
               static_cast<int>(written), static_cast<int>(size));
  }
  CmtReleaseLock(busLock);
}

void wrt_SPI_F(uint32_t n, const unsigned char* data, int c) {
  if (n == 0 || n > kLongMax) {
    DbugPrintf("wrt_SPI_F: %u data bytes refused (1 to %u); nothing sent\n", n, kLongMax);
    return;
  }
  const DWORD size = n + kFrameOverhead;
  std::unique_ptr<unsigned char[]> frame(new (std::nothrow) unsigned char[size]);
  if (!frame) {
    DbugPrintf("wrt_SPI_F: no memory for a %u-byte frame; nothing sent\n", size);
    return;
  }

  CmtGetLock(busLock);
  buildWriteFrame(frame.get(), n, data, c);
  DWORD written = 0;
  FT_Write(ftHandle, frame.get(), size, &written);
  CmtReleaseLock(busLock);
}

unsigned char* rd_SPI(uint8_t n, uint8_t c) {
  if (ftHandle == kNoDevice) return nullptr;
  if (n == 0) {
    // The length field would read 255 and the bridge would clock 256 bytes.
    DbugPrintf("rd_SPI: a read of 0 bytes refused; nothing sent\n");
    return nullptr;
  }

  CmtGetLock(busLock);
  unsigned char low, high;
  selectedLevels(c, &low, &high);
  const unsigned char frame[kReadFrame] = {
      0x80,
      low,
      pinImage[2],
      0x82,
      high,
      pinImage[5],
      0x21,  // bytes in on the rising edge, MSB first, nothing out
      static_cast<unsigned char>(n - 1),
      0x00,
      0x80,
      pinImage[1],
      pinImage[2],
      0x82,
      pinImage[4],
      pinImage[5]};
  DWORD written = 0;
  FT_Write(ftHandle, frame, kReadFrame, &written);

  Delay(0.003);
  DWORD waiting = 0;
  FT_GetQueueStatus(ftHandle, &waiting);
  DWORD got = 0;
  FT_Read(ftHandle, readBuffer, n, &got);
  CmtReleaseLock(busLock);
  return readBuffer;
}
