// The pattern generator's selection and reset, and the rate divider's buttons. The generator
// is steered through the analog switch (pattern select and reset bits, spi/max14662.h); the
// divider's byte and translator are the protocol unit's (spi/rate_divider.h).

#include "signal/pattern.h"

#include "core/runtime.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/typed_ctrl.h"
#include "panel/uir.h"
#include "signal/switch.h"
#include "spi/max14662.h"
#include "spi/rate_divider.h"

namespace {

constexpr double kStartResetSeconds = 0.05;

}  // namespace

int CB_DataSelect(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                  int /*eventData1*/, int /*eventData2*/) {
  if (event != EVENT_COMMIT) return 0;
  // Always the main panel's selection: other code calls this to apply the stored pattern.
  int pattern = 0;
  GetCtrl<PANELMAIN, PANELMAIN_DATA_SELECT>(&pattern);
  max14662::SelectPattern(pattern != 0);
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
    SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, ratediv::kEyeDivide);
  } else if (control == PANELMAIN_prbs7_out) {
    SetCtrlVal(panelMain, PANELMAIN_prbs7_out, 1);
    SetCtrlVal(panelMain, PANELMAIN_eye_out, 0);
    SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, ratediv::kPrbs7Divide);
  }
  int d = 0;
  GetCtrl<PANELMAIN, PANELMAIN_DIVIDER_4726>(&d);
  // The buttons double as indicators of what the divider is set to.
  const int prbs7 = (d % ratediv::kPrbs7Divide == 0) ? 1 : 0;
  SetCtrlVal(panelMain, PANELMAIN_prbs7_out, prbs7);
  SetCtrlVal(panelMain, PANELMAIN_eye_out, prbs7 ? 0 : 1);
  setRateDivisor(ratediv::kBoardSlot, d);
  DV_Reset();
  return 0;
}

int InitializeConfig_4790() {
  // Every switch open but the pattern reset, which is then released after its wait.
  max14662::SendImage(max14662::kPatternReset);
  max14662::SetBits(max14662::kPatternReset);
  Delay(kStartResetSeconds);
  max14662::ClearBits(max14662::kPatternReset);
  CB_DataSelect(panelMain, PANELMAIN_DATA_SELECT, EVENT_COMMIT, nullptr, 0, 0);
  return 0;
}
