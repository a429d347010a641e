// The rate divider's writes, through the level translator, and its read-back.
#include "spi/rate_divider.h"

#include "core/log.h"
#include "core/runtime.h"
#include "spi/bus.h"
#include "spi/spi.h"

namespace {
constexpr LogModule kLog("divider");
}  // namespace

namespace {

struct DividerState {
  int written[ratediv::kSlots] = {};  // the divisor last written to each slot
};
DividerState divider;

}  // namespace

void ResetRateDividerState() {
  divider = {};
}

int RateDivisor(int slot) {
  return slot >= 0 && slot < ratediv::kSlots ? divider.written[slot] : 0;
}

uint8_t ratediv::DivisorByte(int value) {
  return static_cast<uint8_t>(value & kValueMask);
}

void setRateDivisor(int slot, int value) {
  if (slot < 0 || slot >= ratediv::kSlots) {
    kLog.Warning("setRateDivisor: no divider slot %d\n", slot);
    return;
  }
  divider.written[slot] = value;
  writeFtBus(LINE_FXL4252_EN, ratediv::kTranslatorOn);
  Delay(ratediv::kTranslatorSettleSeconds);
  const unsigned char byte = ratediv::DivisorByte(value);
  wrt_SPI(1, &byte, LINE_CS_DIV);
  Delay(ratediv::kTranslatorSettleSeconds);
  writeFtBus(LINE_FXL4252_EN, ratediv::kTranslatorOff);
}

void rateDivDump() {
  const unsigned char* data = rd_SPI(1, LINE_CS_DIV);
  if (data == nullptr) return;  // no device held
  kLog.Info("Rate Div: (%02x)\n", data[0]);
  // Put back what was last written, so the divider holds it again after the read.
  setRateDivisor(ratediv::kBoardSlot, divider.written[ratediv::kBoardSlot]);
}
