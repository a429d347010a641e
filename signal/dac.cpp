// The DAC's slides: phase shift and amplitude control voltages of the data output and the
// delayed data output. The four main-panel slides are the state; the DAC holds the codes. The
// words and writes are the protocol unit's (spi/max5715.h).

#include "signal/dac.h"

#include <cmath>

#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/typed_ctrl.h"
#include "panel/uir.h"
#include "spi/max5715.h"

namespace {

// Restored amplitudes waiting for the board's maximum, by DAC channel (1 and 3 are used).
struct AmplitudeHold {
  bool limitKnown = false;
  bool held[4] = {};
  float volts[4] = {};
};

struct DacState {
  bool wheelFast = false;  // right button held: the wheel moves ten steps a notch
  AmplitudeHold hold;
};
DacState dac;

}  // namespace

void ResetDacState() {
  dac = {};
}

bool DacWheelFast() {
  return dac.wheelFast;
}

namespace {

int ChannelOf(int control) {
  switch (control) {
    case PANELMAIN_PHASE_SHIFT:
      return max5715::kChPhaseShift;
    case PANELMAIN_DATA_AMPLITUDE:
      return max5715::kChAmplitude;
    case PANELMAIN_PHASE_SHIFT_DEL:
      return max5715::kChPhaseShiftDelayed;
    case PANELMAIN_DATA_AMPLITUDE_DEL:
      return max5715::kChAmplitudeDelayed;
    default:
      return -1;
  }
}

}  // namespace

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
      if (dac.wheelFast) increment *= 10;  // right button held: ten steps a notch
      if (eventData1 == MOUSE_WHEEL_SCROLL_UP) {
        SetCtrlVal(panel, control, value + increment);
      } else if (eventData1 == MOUSE_WHEEL_SCROLL_DOWN) {
        SetCtrlVal(panel, control, value - increment);
      }
      CB_DAC(panel, control, EVENT_VAL_CHANGED, callbackData, eventData1, eventData2);
      return 0;
    }
    case EVENT_RIGHT_CLICK_UP:
      dac.wheelFast = false;
      return 0;
    case EVENT_RIGHT_CLICK:
      dac.wheelFast = true;
      return 0;
    case EVENT_COMMIT:
    case EVENT_VAL_CHANGED: {
      if (panel != panelMain) return 0;
      const int channel = ChannelOf(control);
      if (channel < 0) return 0;
      dac.hold.held[channel] = false;  // the operator's (or a loaded) value replaces a held one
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
  dac.hold.held[channel] = !dac.hold.limitKnown && std::isfinite(volts) && volts > max;
  dac.hold.volts[channel] = volts;
}

void SetAmplitudeLimit(double limit) {
  dac.hold.limitKnown = true;
  for (int control : {PANELMAIN_DATA_AMPLITUDE, PANELMAIN_DATA_AMPLITUDE_DEL}) {
    SetCtrlAttribute(panelMain, control, ATTR_MAX_VALUE, limit);
    const int channel = ChannelOf(control);
    if (dac.hold.held[channel]) {
      SetCtrlVal(panelMain, control, static_cast<double>(dac.hold.volts[channel]));  // limited
      dac.hold.held[channel] = false;
    }
  }
}

float DacValueToSave(int control) {
  const int channel = ChannelOf(control);
  if (channel >= 0 && dac.hold.held[channel]) return dac.hold.volts[channel];
  float value = 0;
  GetCtrlVal(panelMain, control, &value);
  return value;
}

int CB_VernierSelect(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                     int /*eventData1*/, int /*eventData2*/) {
  if (event != EVENT_COMMIT) return 0;
  int vernier = 0;
  GetCtrl<PANELMAIN, PANELMAIN_VERNIER>(&vernier);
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
