// The MAX14662 switch's image, its changes and its writes.
#include "spi/max14662.h"

#include "core/log.h"
#include "core/runtime.h"
#include "spi/spi.h"
#include "usb/bus_lines.h"

namespace {
constexpr LogModule kLog("max14662");
}  // namespace

namespace {

struct SwitchState {
  int image = 0;  // the register as last sent, in the low 8 bits
};
SwitchState sw;

}  // namespace

void ResetMax14662State() {
  sw = {};
}

namespace max14662 {

int Image() {
  return sw.image;
}

void SetImage(int image) {
  sw.image = image;
}

void SendImage(int image) {
  sw.image = image;
  writeSwitch(1);
}

void SetBits(int mask) {
  SendImage(sw.image | mask);
}

void ClearBits(int mask) {
  SendImage(sw.image & ~mask);
}

void SelectClockSource(bool external) {
  SendImage(WithClockSource(sw.image, external));
}

void SelectPattern(bool second) {
  SendImage(WithPatternSelect(sw.image, second));
}

int WithClockSource(int image, bool external) {
  return (image & ~kClockSourceMask) | (external ? kClockExternal : kClockInternal);
}

int WithPatternSelect(int image, bool second) {
  return second ? (image | kPatternSelect) : (image & ~kPatternSelect);
}

uint8_t ImageByte(int image) {
  return static_cast<uint8_t>(image & kRegisterMask);
}

void Pulse(int mask, double seconds) {
  ClearBits(mask);
  Delay(seconds);
  SetBits(mask);
  Delay(seconds);
  ClearBits(mask);
}

}  // namespace max14662

void writeSwitch(int send) {
  if (send != 1) return;
  const unsigned char byte = max14662::ImageByte(sw.image);
  wrt_SPI(1, &byte, LINE_SC_SW);
}

void switchMax14662Dump() {
  const unsigned char* data = rd_SPI(1, LINE_SC_SW);
  if (data == nullptr) return;  // no device held
  const unsigned char value = data[0];
  // The read clocks the register; send the image again so the switch holds what we think.
  writeSwitch(1);
  kLog.Info("Switch: %02x logical %02x\n", value, value);
}
