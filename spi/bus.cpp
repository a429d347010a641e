// The MPSSE bus engine: bridge set-up, the GPIO pin image every frame is built from, and
// single-line writes and whole-port reads done by reading the port back.
#include "spi/bus.h"

#include <cstring>

#include "core/log.h"
#include "core/runtime.h"
#include "spi/frame.h"
#include "usb/connection.h"

namespace {

struct BusState {
  PinImageBytes pins = kPinImageReset;  // every frame is built from it
};
BusState busState;

constexpr LogModule kLog("spi");

// The bridge answers a read of the lines with two bytes; a settle of 3 ms lets them arrive
// before the receive queue is inspected.
constexpr double kSettle = 0.003;
constexpr DWORD kScratchSize = 32768;
constexpr int kWriteAttempts = 9;
constexpr DWORD kPurgeBoth = FT_PURGE_RX | FT_PURGE_TX;

unsigned char scratch[kScratchSize];  // unexpected receive data is read here and dropped
unsigned char writeReadBack[2];
unsigned char readReadBack[2];

// Reads what is waiting (at most the scratch size) and forgets it; returns the count read.
DWORD drainInto(DWORD waiting) {
  DWORD got = 0;
  if (waiting > kScratchSize) waiting = kScratchSize;
  if (waiting > 0) FT_Read(BusHandle(), scratch, waiting, &got);
  return got;
}

}  // namespace

void ResetPinImage() {
  BusLockGuard bus;
  busState = {};
}

const PinImageBytes& PinImage() {
  return busState.pins;
}

void SetPinImage(const PinImageBytes& image) {
  busState.pins = image;
}

void ioErr(const char* text) {
  // Once the device stopped answering every transfer fails; reporting each would only bury
  // the log, so errors are reported only while the device is there.
  if (!usb_connectQ()) return;
  kLog.Error("I/O Error -- %s\n", text);
}

void init_SPI() {
  BusLockGuard bus;

  FT_STATUS resetStatus = FT_ResetDevice(BusHandle());
  Delay(kSettle);
  DWORD waiting = 0;
  FT_STATUS queueStatus = FT_GetQueueStatus(BusHandle(), &waiting);
  if (resetStatus == FT_OK && queueStatus == FT_OK && waiting > 0) drainInto(waiting);

  FT_SetUSBParameters(BusHandle(), 16384, 16384);
  FT_SetChars(BusHandle(), 0, 0, 0, 0);
  FT_SetTimeouts(BusHandle(), 160, 160);
  FT_SetDeadmanTimeout(BusHandle(), 240);
  FT_SetLatencyTimer(BusHandle(), 1);
  FT_SetFlowControl(BusHandle(), 0, 0, 0);
  FT_SetBreakOff(BusHandle());
  FT_SetBitMode(BusHandle(), 0, FT_BITMODE_RESET);
  FT_SetBitMode(BusHandle(), 0, FT_BITMODE_MPSSE);

  // Clock divisor 2 on the 60 MHz master clock (10 MHz SCK), divide-by-5 off, three-phase
  // and adaptive clocking off, then all lines to their image levels.
  MpsseFrame setup;
  setup.ClockDivisor(2)
      .Command(mpsse::kDivideBy5Off)
      .Command(mpsse::kThreePhaseOff)
      .Command(mpsse::kAdaptiveOff)
      .SetLow(busState.pins[1], busState.pins[2])
      .SetHigh(busState.pins[4], busState.pins[5]);
  DWORD written = 0;
  FT_STATUS writeStatus =
      FT_Write(BusHandle(), setup.data(), static_cast<DWORD>(setup.size()), &written);

  Delay(kSettle);
  waiting = 0;
  queueStatus = FT_GetQueueStatus(BusHandle(), &waiting);
  if (writeStatus != FT_OK || queueStatus != FT_OK || waiting != 0) {
    DWORD got = drainInto(waiting);
    kLog.Warning(
        "There was unexpected data in the receive buffer after initialization: %d bytes out "
        "of %d.\n",
        static_cast<int>(got), static_cast<int>(waiting));
  }
}

void writeFtBus(int bit, int value) {
  if (bit < 0 || bit > 15) {
    kLog.Warning("writeFtBus: no bus line %d; nothing written\n", bit);
    return;
  }
  BusLockGuard bus;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    bool failed = false;

    if (FT_Purge(BusHandle(), kPurgeBoth) != FT_OK) {
      ioErr("Error on FT_Purge (writeFtBus, A)\n");
      failed = true;
    }

    // Read both port bytes back so lines changed outside the image are preserved.
    const MpsseFrame readCmd = MpsseFrame().ReadLines();
    DWORD written = 0;
    FT_STATUS writeStatus =
        FT_Write(BusHandle(), readCmd.data(), static_cast<DWORD>(readCmd.size()), &written);
    if (writeStatus != FT_OK) {
      ioErr("Error on FT_Write (writeFtBus)\n");
      failed = true;
    }
    if (written != readCmd.size()) {
      ioErr(
          "Error on FT_Write (writeFtBus): Number of bytes sent does not match number "
          "requested\n");
      failed = true;
    }

    Delay(kSettle);
    DWORD waiting = 0;
    FT_STATUS queueStatus = FT_GetQueueStatus(BusHandle(), &waiting);
    if (queueStatus != FT_OK || writeStatus != FT_OK) {
      ioErr("Error on FT GetQueueStatus (writeFtBus)\n");
      failed = true;
    }
    if (waiting != 2) {
      // The port state is unknown, so writing anything could disturb other lines.
      ioErr("Error on FT GetQueueStatus (writeFtBus): Wrong number of bytes returned");
      kLog.Error("(%d)\n", static_cast<int>(waiting));
      return;
    }

    DWORD got = 0;
    const FT_STATUS readStatus = FT_Read(BusHandle(), writeReadBack, 2, &got);
    if (readStatus != FT_OK) {
      ioErr("Error on FT Read (writeFtBus)\n");
      failed = true;
    }
    if (got != 2) {
      ioErr("Wrong number of bytes returned on Parallel Update (not 2)\n");
      failed = true;
    }
    if (readStatus != FT_OK || got != 2) {
      // Without a fresh reading of both bytes the buffer holds old levels; driving them onto
      // the port could deselect or disable chips, and the next attempt would read that back
      // as the truth. Try again instead.
      continue;
    }

    unsigned levels = writeReadBack[0] + 256u * writeReadBack[1];
    levels &= ~(1u << bit);
    if (value != 0) levels |= 1u << bit;
    busState.pins[1] = static_cast<unsigned char>(levels & 0xFF);
    busState.pins[4] = static_cast<unsigned char>(levels >> 8);

    const MpsseFrame setCmd = MpsseFrame()
                                  .SetLow(busState.pins[1], busState.pins[2])
                                  .SetHigh(busState.pins[4], busState.pins[5]);
    written = 0;
    writeStatus = FT_Write(BusHandle(), setCmd.data(), static_cast<DWORD>(setCmd.size()), &written);

    Delay(kSettle);
    waiting = 0;
    queueStatus = FT_GetQueueStatus(BusHandle(), &waiting);
    if (queueStatus != FT_OK || writeStatus != FT_OK || waiting != 0) {
      ioErr("Extraneous bytes in receive buffer after a write (writeFtBus)\n");
      failed = true;
    }

    if (!failed) break;
  }
}

int readFtBus() {
  if (BusHandle() == kNoDevice) return -1;
  BusLockGuard bus;

  if (FT_Purge(BusHandle(), kPurgeBoth) != FT_OK) ioErr("Error on FT_Purge (readFtBus)\n");

  const MpsseFrame readCmd = MpsseFrame().ReadLines();
  DWORD written = 0;
  if (FT_Write(BusHandle(), readCmd.data(), static_cast<DWORD>(readCmd.size()), &written) !=
      FT_OK) {
    ioErr("Error on FT_Write (readFtBus)\n");
  }
  if (written != readCmd.size()) {
    ioErr(
        "Error on FT_Write (readFtBus): Number of bytes sent does not match number "
        "requested\n");
  }

  Delay(kSettle);
  DWORD waiting = 0;
  if (FT_GetQueueStatus(BusHandle(), &waiting) != FT_OK) {
    ioErr("Error on FT GetQueueStatus (readFtBus)\n");
  }
  if (waiting != 2) {
    ioErr("Error on FT GetQueueStatus (readFtBus): Wrong number of bytes returned\n");
  } else {
    DWORD got = 0;
    if (FT_Read(BusHandle(), readReadBack, 2, &got) != FT_OK)
      ioErr("Error on FT Read (readFtBus)\n");
    if (got != 2) ioErr("Wrong number of bytes returned on A Parallel Readback (not 2)\n");
  }

  return readReadBack[0] + 256 * readReadBack[1];
}

int debugClk(int value) {
  writeFtBus(LINE_SCK, value);
  return 0;
}

int debugDat(int value) {
  writeFtBus(LINE_SDO, value);
  return 0;
}

int debugSDO(int value) {
  writeFtBus(LINE_SDI, value);
  return 0;
}
