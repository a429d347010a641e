// The MAX5715 DAC's words and writes, on chip select LINE_CS_DAC.
#include "spi/max5715.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "core/log.h"
#include "core/runtime.h"
#include "history/recorder.h"
#include "spi/spi.h"
#include "usb/bus_lines.h"

namespace {
constexpr LogModule kLog("max5715");
}  // namespace

// Kept in single precision: the codes of whole millivolt settings depend on it.
const float dacFullScale[1] = {max5715::kFullScaleVolts};

namespace max5715 {

namespace {

// Far above the 4.096 V full scale, so a real voltage cannot be taken for a raw code.
constexpr double kRawOffset = 100.0;  // values from here on are raw codes + 100
constexpr float kBurstTop = 4.0950002670288086f;

// Code 0xABC for address 1 becomes 31 AB C0. Code bits above the twelfth are shifted out of the 16
// data bits, so 4096 would go out as 0.
Word Build(int address, int code) {
  const int data = code << kCodeShift;  // the 16 data bits
  return Word{static_cast<uint8_t>(kCmdCodeLoad | address),
              static_cast<uint8_t>((data >> 8) & 0xFF), static_cast<uint8_t>(data & 0xFF)};
}

}  // namespace

Word CodeWord(int channel, int code) {
  return Build(channel & kChannelMask, code);
}

Word AddressedCodeWord(int address, int code) {
  return Build(address & kAddressMask, code);
}

std::array<uint8_t, kSingleFrameBytes> SingleFrame(const Word& word) {
  return {word[0], word[1], word[2], 0x00};
}

// The result is truncated, not rounded. The float full scale lies slightly above 4.096, so 2.048 V
// gives exactly 2048 but 1.0 V gives 999.99995 and thus 999. The top is one step below full scale,
// which keeps the result at 4095 or less.
int CodeForVolts(float volts, float fullScale) {
  const double full = fullScale;
  const double top = full * kCodeMax / kCodeSteps;
  double v = volts;
  if (v > top) {
    v = top;
  } else if (!(v >= 0)) {  // negative (or not a number)
    v = 0;
  }
  return static_cast<int>(v / full * kCodeSteps);
}

// At the clamp the quotient comes to about 4095.00007, which truncates to 4095.
int BurstCode(float volts) {
  float v = volts;
  if (v > kBurstTop) {
    v = kBurstTop;
  } else if (!(v >= 0)) {
    v = 0;
  }
  return static_cast<int>(static_cast<double>(v) / kFullScaleVolts * kCodeSteps);
}

}  // namespace max5715

namespace {

void SendSingle(const max5715::Word& word) {
  const auto frame = max5715::SingleFrame(word);
  wrt_SPI(static_cast<uint16_t>(frame.size()), frame.data(), LINE_CS_DAC);
}

}  // namespace

int dac_init() {
  // The reset goes first because it returns the DAC to its defaults, which would undo the power
  // and reference settings.
  wrt_SPI(max5715::kWordBytes, max5715::kResetWord.data(), LINE_CS_DAC);
  Delay(max5715::kResetSettleSeconds);
  wrt_SPI(max5715::kWordBytes, max5715::kPowerUpWord.data(), LINE_CS_DAC);
  wrt_SPI(max5715::kWordBytes, max5715::kReferenceWord.data(), LINE_CS_DAC);
  return 0;
}

void dac_write(int channel, float value) {
  const int device = channel / 4;
  // The sign needs its own test: -1 / 4 truncates to 0 and would pass as the first device.
  if (channel < 0 || device >= static_cast<int>(sizeof dacFullScale / sizeof dacFullScale[0])) {
    kLog.Warning("dac_write: no DAC channel %d\n", channel);
    return;
  }
  int code = 0;
  if (value >= max5715::kRawOffset) {
    // 2148 gives code 2048, and 4196 wraps to 0. The fmod runs before the cast so that a huge
    // value still fits an int; infinity becomes 0.
    const double raw = std::trunc(static_cast<double>(value)) - max5715::kRawOffset;
    code = std::isfinite(raw) ? static_cast<int>(std::fmod(raw, 4096.0)) : 0;
  } else {
    code = max5715::CodeForVolts(value, dacFullScale[device]);
  }
  SendSingle(max5715::CodeWord(channel, code));
  // Notes the voltage worked back from the code, so clamping and truncation show in the history.
  history::NoteDac(channel, code * static_cast<double>(dacFullScale[device]) / max5715::kCodeSteps);
}

bool dac_write_F(int channel, const float* values, int count) {
  if (values == nullptr || count <= 0) return true;
  const std::size_t bytes = max5715::kWordBytes * static_cast<std::size_t>(count);
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bytes]);
  if (!buffer) {
    kLog.Error("dac_write_F: no memory for %d values, nothing sent\n", count);
    return true;
  }
  for (int i = 0; i < count; ++i) {
    const max5715::Word word = max5715::CodeWord(channel, max5715::BurstCode(values[i]));
    for (int b = 0; b < max5715::kWordBytes; ++b) {
      // Words are packed without gaps: value 2 fills bytes 6 to 8.
      buffer[max5715::kWordBytes * static_cast<std::size_t>(i) + b] = word[b];
    }
  }
  const bool sent = wrt_SPI_F(static_cast<uint32_t>(bytes), buffer.get(), LINE_CS_DAC);
  // Every voltage of the burst, so that the history's swing of the phase is the whole one (it
  // keeps at most one sample a second however many are noted).
  for (int i = 0; i < count; ++i) {
    history::NoteDac(channel, max5715::BurstCode(values[i]) *
                                  static_cast<double>(max5715::kFullScaleVolts) /
                                  max5715::kCodeSteps);
  }
  return sent;
}

// Skips the channel check and the history note; the address mask keeps the command nibble intact.
void max5715_dac_write(int /*unused*/, int address, int code) {
  SendSingle(max5715::AddressedCodeWord(address, code));
}
