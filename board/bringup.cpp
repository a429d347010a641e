// Bringing up a board just opened. The variant decides the pattern labels and outputs shown,
// the serial number the amplitude limit; then the bus, the synthesizer, the DAC and the whole
// configuration are written in that order.
#include "board/bringup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "board/config.h"
#include "clock/entry.h"
#include "core/version.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "spi/bus.h"
#include "spi/lmx2820.h"
#include "spi/max5715.h"
#include "usb/connection.h"

int lowAmplitude = 0;

void ResetBringUpState() {
  lowAmplitude = 0;
}

namespace {

constexpr double kAmplitudeLimitLow = 2.8;
constexpr double kAmplitudeLimit = 3.3;

// The decimal number at the start of the serial text, read like "%d" would (leading blanks,
// an optional sign). False when the text does not start with a number, or with one too large
// for an int, so that the caller keeps the previous board serial number.
bool LeadingNumber(const char* text, int* number) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  *number = static_cast<int>(value);
  return true;
}

// Boards 24 to 27, 36 and everything above 37 only take a 2.8 V amplitude control voltage.
// The comparison is unsigned on purpose: a negative serial number counts as large.
bool NeedsLowAmplitude(int serial) {
  unsigned s = static_cast<unsigned>(serial);
  return (s >= 24 && s <= 27) || s == 36 || s > 37;
}

}  // namespace

void BringUp() {
  history::NoteMarker(history::kBringUp);
  SetCtrlAttribute(panelMain, PANELMAIN_USB_ALIVE, ATTR_LABEL_TEXT, DeviceDescription());
  SetCtrlVal(panelMain, PANELMAIN_SERIAL_NUMBER, SerialText());
  int serial = BoardSerial();  // a serial text without a leading number keeps the last one
  LeadingNumber(SerialText(), &serial);
  SetBoardSerial(serial);
  std::string title = std::string(DeviceDescription()) + " V" + kVersion;
  SetPanelAttribute(panelMain, ATTR_TITLE, title.c_str());

  const BoardVariant* variant = VariantOfModel(BoardModel());
  const int rateOutputs = variant != nullptr && variant->rateOutputs ? 1 : 0;
  SetCtrlAttribute(panelMain, PANELMAIN_prbs7_out, ATTR_VISIBLE, rateOutputs);
  SetCtrlAttribute(panelMain, PANELMAIN_eye_out, ATTR_VISIBLE, rateOutputs);
  // A variant's own pattern labels; they stay for the rest of the run, even when a board of
  // the resource's variant is connected later.
  if (variant != nullptr && variant->relabelsPatterns) {
    for (int item = 0; item < 2; ++item) {
      ReplaceListItem(panelMain, PANELMAIN_DATA_SELECT, item, variant->patterns[item], item);
    }
  }

  ResetPinImage();
  SetCtrlAttribute(panelMain, PANELMAIN_T_PLEASE_WAIT, ATTR_VISIBLE, 0);
  SetHandle(OpenedHandle());

  // Once a low-amplitude board was seen the limit stays low for the whole run.
  if (NeedsLowAmplitude(BoardSerial())) lowAmplitude = 1;
  const double limit = lowAmplitude == 1 ? kAmplitudeLimitLow : kAmplitudeLimit;
  SetAmplitudeLimit(limit);  // also applies amplitudes restored above the resource's maximum

  init_SPI();
  init_PLL_2820();
  dac_init();
  InitializeConfig();

  SetCtrlVal(panelMain, PANELMAIN_USB_ALIVE, 1);
  AnnounceBoardReady();
}
