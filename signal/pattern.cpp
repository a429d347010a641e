// The pattern generator's selection and reset, and the rate divider beside it. The generator
// is steered through the analog switch (pattern select and reset bits); the divider takes one
// byte over the bus through a level translator that must be enabled while the byte is sent.

#include "signal/pattern.h"

#include "core/runtime.h"
#include "panel/log.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/switch.h"
#include "spi/bus.h"
#include "spi/spi.h"

int rateDivImage[2] = {0, 0};

void ResetPatternState() {
  rateDivImage[0] = rateDivImage[1] = 0;
}

namespace {

constexpr int kPatternSelectBit = 0x02;
constexpr int kBoardDividerSlot = 1;
constexpr int kEyeDivide = 8;      // eye diagram: a short repeating pattern
constexpr int kPrbs7Divide = 127;  // one PRBS7 period per divided clock
constexpr double kTranslatorSettle = 0.02;

}  // namespace

int CB_DataSelect(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                  int /*eventData1*/, int /*eventData2*/) {
  if (event != EVENT_COMMIT) return 0;
  // Always the main panel's selection: other code calls this to apply the stored pattern.
  int pattern = 0;
  GetCtrlVal(panelMain, PANELMAIN_DATA_SELECT, &pattern);
  if (pattern != 0) {
    switchImage |= kPatternSelectBit;
  } else {
    switchImage &= ~kPatternSelectBit;
  }
  writeSwitch(1);
  CB_Reset();
  return 0;
}

int PRBS_RESET(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
  if (event == EVENT_COMMIT) CB_Reset();
  return 0;
}

int DIVIDER_RESET(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                  int /*eventData1*/, int /*eventData2*/) {
  if (event == EVENT_COMMIT) DV_Reset();
  return 0;
}

int CB_DIVIDER(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
               int /*eventData2*/) {
  if (event != EVENT_COMMIT) return 0;
  if (control == PANELMAIN_eye_out) {
    SetCtrlVal(panelMain, PANELMAIN_prbs7_out, 0);
    SetCtrlVal(panelMain, PANELMAIN_eye_out, 1);
    SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, kEyeDivide);
  } else if (control == PANELMAIN_prbs7_out) {
    SetCtrlVal(panelMain, PANELMAIN_prbs7_out, 1);
    SetCtrlVal(panelMain, PANELMAIN_eye_out, 0);
    SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, kPrbs7Divide);
  }
  int d = 0;
  GetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, &d);
  // The buttons double as indicators of what the divider is set to.
  const int prbs7 = (d % kPrbs7Divide == 0) ? 1 : 0;
  SetCtrlVal(panelMain, PANELMAIN_prbs7_out, prbs7);
  SetCtrlVal(panelMain, PANELMAIN_eye_out, prbs7 ? 0 : 1);
  setRateDivisor(kBoardDividerSlot, d);
  DV_Reset();
  return 0;
}

void setRateDivisor(int slot, int value) {
  if (slot < 0 || slot > 1) {
    DbugPrintf("setRateDivisor: no divider slot %d\n", slot);
    return;
  }
  rateDivImage[slot] = value;
  writeFtBus(LINE_FXL4252_EN, 0);
  Delay(kTranslatorSettle);
  const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
  wrt_SPI(1, &byte, LINE_CS_DIV);
  Delay(kTranslatorSettle);
  writeFtBus(LINE_FXL4252_EN, 1);
}

void rateDivDump() {
  const unsigned char* data = rd_SPI(1, LINE_CS_DIV);
  if (data == nullptr) return;  // no device held
  DbugPrintf("Rate Div: (%02x)\n", data[0]);
  // Put back what was last written, so the divider holds it again after the read.
  setRateDivisor(kBoardDividerSlot, rateDivImage[kBoardDividerSlot]);
}

int InitializeConfig_4790() {
  switchImage = 0x01;
  writeSwitch(1);
  switchImage |= 0x01;
  writeSwitch(1);
  Delay(0.05);
  switchImage &= ~0x01;
  writeSwitch(1);
  CB_DataSelect(panelMain, PANELMAIN_DATA_SELECT, EVENT_COMMIT, nullptr, 0, 0);
  return 0;
}
