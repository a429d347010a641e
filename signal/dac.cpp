// The MAX5715 quad DAC: phase shift and amplitude control voltages of the data output and the
// delayed data output. The four main-panel slides are the state; the DAC holds the codes.

#include "signal/dac.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "core/runtime.h"
#include "history/recorder.h"
#include "panel/log.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "spi/bus.h"
#include "spi/spi.h"

// Full scale of each DAC device with its internal 4.096 V reference, one entry per four
// channels. Kept in single precision: the codes of whole millivolt settings depend on it.
const float dacFullScale[1] = {4.096f};
bool dacWheelFast = false;

void ResetDacState() {
  dacWheelFast = false;
  ResetAmplitudeHold();
}

namespace {

constexpr unsigned char kCmdWriteUpdate = 0x30;  // write code and update output, | channel
constexpr double kRawOffset = 100.0;             // values from here on are raw codes + 100
// The burst clamps to the float just above 4.095 V (the literal 4.095f rounds below it and would
// make the top code unreachable), so its top code is 4095 as for a single write.
constexpr float kBurstTop = 4.0950002670288086f;
constexpr float kBurstFullScale = 4.096f;

void PutCode(unsigned char* word, int channel, int code) {
  word[0] = static_cast<unsigned char>(kCmdWriteUpdate | (channel & 3));
  word[1] = static_cast<unsigned char>((code >> 4) & 0xFF);
  word[2] = static_cast<unsigned char>((code << 4) & 0xF0);
}

void SendWord(int channel, int code) {
  unsigned char frame[4] = {0, 0, 0, 0x00};
  PutCode(frame, channel, code);
  wrt_SPI(4, frame, LINE_CS_DAC);
}

// Restored amplitudes waiting for the board's maximum, by DAC channel (1 and 3 are used).
struct AmplitudeHold {
  bool limitKnown = false;
  bool held[4] = {};
  float volts[4] = {};
};
AmplitudeHold gHold;

int ChannelOf(int control) {
  switch (control) {
    case PANELMAIN_PHASE_SHIFT:
      return 0;
    case PANELMAIN_DATA_AMPLITUDE:
      return 1;
    case PANELMAIN_PHASE_SHIFT_DEL:
      return 2;
    case PANELMAIN_DATA_AMPLITUDE_DEL:
      return 3;
    default:
      return -1;
  }
}

}  // namespace

int dac_init() {
  static const unsigned char kReset[3] = {0x51, 0x00, 0x00};
  static const unsigned char kPower[3] = {0x40, 0x0F, 0x00};
  static const unsigned char kReference[3] = {0x77, 0x00, 0x00};  // internal 4.096 V
  wrt_SPI(3, kReset, LINE_CS_DAC);
  Delay(0.01);
  wrt_SPI(3, kPower, LINE_CS_DAC);
  wrt_SPI(3, kReference, LINE_CS_DAC);
  return 0;
}

void dac_write(int channel, float value) {
  const int device = channel / 4;
  if (channel < 0 || device >= static_cast<int>(sizeof dacFullScale / sizeof dacFullScale[0])) {
    DbugPrintf("dac_write: no DAC channel %d\n", channel);
    return;
  }

  int code = 0;
  if (value >= kRawOffset) {
    // Raw path of the debug panel: not clamped; only the low 12 bits reach the word.
    const double raw = std::trunc(static_cast<double>(value)) - kRawOffset;
    code = std::isfinite(raw) ? static_cast<int>(std::fmod(raw, 4096.0)) : 0;
  } else {
    const double full = dacFullScale[device];
    const double top = full * 4095 / 4096;
    double v = value;
    if (v > top) {
      v = top;
    } else if (!(v >= 0)) {  // negative (or not a number)
      v = 0;
    }
    code = static_cast<int>(v / full * 4096);
  }
  SendWord(channel, code);
  history::NoteDac(channel, code * static_cast<double>(dacFullScale[device]) / 4096);
}

bool dac_write_F(int channel, const float* values, int count) {
  if (values == nullptr || count <= 0) return true;
  const std::size_t bytes = 3 * static_cast<std::size_t>(count);
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bytes]);
  if (!buffer) {
    DbugPrintf("dac_write_F: no memory for %d values, nothing sent\n", count);
    return true;
  }
  for (int i = 0; i < count; ++i) {
    float v = values[i];
    if (v > kBurstTop) {
      v = kBurstTop;
    } else if (!(v >= 0)) {
      v = 0;
    }
    const int code = static_cast<int>(static_cast<double>(v) / kBurstFullScale * 4096);
    PutCode(&buffer[3 * static_cast<std::size_t>(i)], channel, code);
  }
  const bool sent = wrt_SPI_F(static_cast<uint32_t>(bytes), buffer.get(), LINE_CS_DAC);
  // Every voltage of the burst, so that the history's swing of the phase is the whole one (it
  // keeps at most one sample a second however many are noted).
  for (int i = 0; i < count; ++i) {
    history::NoteDac(channel, static_cast<double>(std::clamp(values[i], 0.0f, kBurstTop)));
  }
  return sent;
}

void max5715_dac_write(int /*unused*/, int address, int code) {
  unsigned char frame[4] = {static_cast<unsigned char>(kCmdWriteUpdate | (address & 0x0F)),
                            static_cast<unsigned char>((code >> 4) & 0xFF),
                            static_cast<unsigned char>((code << 4) & 0xF0), 0x00};
  wrt_SPI(4, frame, LINE_CS_DAC);
}

int CB_DAC(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
  switch (event) {
    case EVENT_MOUSE_WHEEL_SCROLL: {
      int type = VAL_NO_TYPE;
      GetCtrlAttribute(panel, control, ATTR_DATA_TYPE, &type);
      if (type != VAL_FLOAT) return 0;
      float value = 0;
      double increment = 0;
      GetCtrlVal(panel, control, &value);
      GetCtrlAttribute(panel, control, ATTR_INCR_VALUE, &increment);
      if (dacWheelFast) increment *= 10;  // right button held: ten steps a notch
      if (eventData1 == MOUSE_WHEEL_SCROLL_UP) {
        SetCtrlVal(panel, control, value + increment);
      } else if (eventData1 == MOUSE_WHEEL_SCROLL_DOWN) {
        SetCtrlVal(panel, control, value - increment);
      }
      CB_DAC(panel, control, EVENT_VAL_CHANGED, callbackData, eventData1, eventData2);
      return 0;
    }
    case EVENT_RIGHT_CLICK_UP:
      dacWheelFast = false;
      return 0;
    case EVENT_RIGHT_CLICK:
      dacWheelFast = true;
      return 0;
    case EVENT_COMMIT:
    case EVENT_VAL_CHANGED: {
      if (panel != panelMain) return 0;
      const int channel = ChannelOf(control);
      if (channel < 0) return 0;
      gHold.held[channel] = false;  // the operator's (or a loaded) value replaces a held one
      float value = 0;
      GetCtrlVal(panelMain, control, &value);
      dac_write(channel, value);
      return 0;
    }
    default:
      return 0;
  }
}

void RestoreAmplitude(int control, float volts) {
  const int channel = ChannelOf(control);
  if (channel < 0) return;
  SetCtrlVal(panelMain, control, static_cast<double>(volts));  // limited to the control's range
  double max = 0;
  GetCtrlAttribute(panelMain, control, ATTR_MAX_VALUE, &max);
  gHold.held[channel] = !gHold.limitKnown && std::isfinite(volts) && volts > max;
  gHold.volts[channel] = volts;
}

void SetAmplitudeLimit(double limit) {
  gHold.limitKnown = true;
  for (int control : {PANELMAIN_DATA_AMPLITUDE, PANELMAIN_DATA_AMPLITUDE_DEL}) {
    SetCtrlAttribute(panelMain, control, ATTR_MAX_VALUE, limit);
    const int channel = ChannelOf(control);
    if (gHold.held[channel]) {
      SetCtrlVal(panelMain, control, static_cast<double>(gHold.volts[channel]));  // limited
      gHold.held[channel] = false;
    }
  }
}

float DacValueToSave(int control) {
  const int channel = ChannelOf(control);
  if (channel >= 0 && gHold.held[channel]) return gHold.volts[channel];
  float value = 0;
  GetCtrlVal(panelMain, control, &value);
  return value;
}

void ResetAmplitudeHold() {
  gHold = AmplitudeHold{};
}

int CB_VernierSelect(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                     int /*eventData1*/, int /*eventData2*/) {
  if (event != EVENT_COMMIT) return 0;
  int vernier = 0;
  GetCtrlVal(panelMain, PANELMAIN_VERNIER, &vernier);
  // The increments are single-precision constants, as the slides have always stepped.
  const double increment = vernier == 0 ? static_cast<double>(0.001f) : static_cast<double>(0.01f);
  const int precision = vernier == 0 ? 3 : 2;
  static const int kSlides[4] = {PANELMAIN_PHASE_SHIFT, PANELMAIN_DATA_AMPLITUDE,
                                 PANELMAIN_PHASE_SHIFT_DEL, PANELMAIN_DATA_AMPLITUDE_DEL};
  for (int control : kSlides) {
    SetCtrlAttribute(panelMain, control, ATTR_INCR_VALUE, increment);
    SetCtrlAttribute(panelMain, control, ATTR_PRECISION, precision);
  }
  return 0;
}
