// The settings snapshot kept on the board: a 54-byte image in the user area of the bridge's
// EEPROM. Saving copies the controls into a record and encodes it; loading decodes the record,
// writes it into the controls and re-applies the main panel to the board through its callbacks.
#include "persist/user_eeprom.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "clock/entry.h"
#include "core/runtime.h"
#include "panel/log.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "signal/pattern.h"
#include "signal/switch.h"
#include "spi/bus.h"
#include "usb/connection.h"

namespace {

// One field per stored control, each of the control's data type.
struct ImageRecord {
  // PANELMAIN
  double frequency = 0;
  double frequencyStep = 0;
  int outAPower = 0;
  float phaseShift = 0;
  float dataAmplitude = 0;
  float phaseShiftDel = 0;
  float dataAmplitudeDel = 0;
  int vernier = 0;
  int clockoutMute = 0;
  unsigned bDivider = 0;
  int outBPower = 0;
  int prbs7Out = 0;
  int eyeOut = 0;
  int divider4726 = 0;
  int dataSelect = 0;
  // PANELMORE
  int extraPrecision = 0;
  double staircaseInterval = 0;
  double endFreq = 0;
  int driftTarget = 0;
  float driftValue = 0;
  int driftSteps = 0;
  // PANELDEBUG
  double baseFreq = 0;
  unsigned channelDividerA = 0;
  unsigned channelDividerB = 0;
  unsigned nDivider = 0;
  unsigned nFracNumerator = 0;
  unsigned nFracDenominator = 0;
  int powerdown = 0;
  unsigned short r0 = 0;
  unsigned regSelect = 0;
  int debugNoregs = 0;
  int debugNoreads = 0;
  int fixRevision = 0;
  int showDriverVer = 0;
  int pll = 0;
};

ImageRecord record;

// Anything larger is no EEPROM user area; a driver reporting it is not believed.
constexpr DWORD kMaxUserArea = 65536;

// value x scale, truncated toward zero to 32 bits, of which the low 16 are kept. Values
// beyond 32 bits (or NaN) are first limited, where a plain cast would be undefined.
void PutScaled(unsigned char* p, double value, double scale) {
  double scaled = std::trunc(value * scale);
  int32_t whole = std::isnan(scaled)        ? 0
                  : scaled >= 2147483647.0  ? INT32_MAX
                  : scaled <= -2147483648.0 ? INT32_MIN
                                            : static_cast<int32_t>(scaled);
  uint32_t bits = static_cast<uint32_t>(whole);
  p[0] = bits & 0xFF;
  p[1] = (bits >> 8) & 0xFF;
}
double GetScaled(const unsigned char* p, double scale) {
  return (p[0] | p[1] << 8) / scale;
}

void PutBytes(unsigned char* p, uint32_t value, int count) {
  for (int i = 0; i < count; i++) p[i] = (value >> (8 * i)) & 0xFF;
}
uint32_t GetBytes(const unsigned char* p, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; i--) value = value << 8 | p[i];
  return value;
}
unsigned char LowByte(int value) {
  return static_cast<unsigned char>(value & 0xFF);
}

// The user-area size, or 0 with "Cannot read EEPROM!" shown when it is unknown or too small
// for the image.
DWORD UserAreaSize(FT_HANDLE handle) {
  DWORD size = 0;
  CmtGetLock(busLock);
  FT_STATUS status = FT_EE_UASize(handle, &size);
  CmtReleaseLock(busLock);
  if (status != FT_OK || size < kUserImageSize || size > kMaxUserArea) {
    MessagePopup("Error", "Cannot read EEPROM!");
    return 0;
  }
  return size;
}

}  // namespace

void ResetUserEepromState() {
  record = ImageRecord{};
}

void panels2Variables(int mainPanel, int morePanel, int debugPanelHandle) {
  ImageRecord& r = record;
  GetCtrlVal(mainPanel, PANELMAIN_FREQUENCY, &r.frequency);
  GetCtrlVal(mainPanel, PANELMAIN_FREQUENCY_STEP, &r.frequencyStep);
  GetCtrlVal(mainPanel, PANELMAIN_OUT_A_POWER, &r.outAPower);
  GetCtrlVal(mainPanel, PANELMAIN_PHASE_SHIFT, &r.phaseShift);
  GetCtrlVal(mainPanel, PANELMAIN_DATA_AMPLITUDE, &r.dataAmplitude);
  GetCtrlVal(mainPanel, PANELMAIN_PHASE_SHIFT_DEL, &r.phaseShiftDel);
  GetCtrlVal(mainPanel, PANELMAIN_DATA_AMPLITUDE_DEL, &r.dataAmplitudeDel);
  GetCtrlVal(mainPanel, PANELMAIN_VERNIER, &r.vernier);
  GetCtrlVal(mainPanel, PANELMAIN_CLOCKOUT_MUTE, &r.clockoutMute);
  GetCtrlVal(mainPanel, PANELMAIN_B_DIVIDER, &r.bDivider);
  GetCtrlVal(mainPanel, PANELMAIN_OUT_B_POWER, &r.outBPower);
  GetCtrlVal(mainPanel, PANELMAIN_prbs7_out, &r.prbs7Out);
  GetCtrlVal(mainPanel, PANELMAIN_eye_out, &r.eyeOut);
  GetCtrlVal(mainPanel, PANELMAIN_DIVIDER_4726, &r.divider4726);
  GetCtrlVal(mainPanel, PANELMAIN_DATA_SELECT, &r.dataSelect);

  GetCtrlVal(morePanel, PANELMORE_EXTRA_PRECISION, &r.extraPrecision);
  GetCtrlVal(morePanel, PANELMORE_STAIRCASE_INTERVAL, &r.staircaseInterval);
  GetCtrlVal(morePanel, PANELMORE_END_FREQ, &r.endFreq);
  GetCtrlVal(morePanel, PANELMORE_DRIFT_TARGET, &r.driftTarget);
  GetCtrlVal(morePanel, PANELMORE_DRIFT_VALUE, &r.driftValue);
  GetCtrlVal(morePanel, PANELMORE_DRIFT_STEPS, &r.driftSteps);

  GetCtrlVal(debugPanelHandle, PANELDEBUG_BASE_FREQ, &r.baseFreq);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_CHANNEL_DIVIDER_A, &r.channelDividerA);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_CHANNEL_DIVIDER_B, &r.channelDividerB);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_N_DIVIDER, &r.nDivider);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_N_FRAC_NUMERATOR, &r.nFracNumerator);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_N_FRAC_DENOMINATOR, &r.nFracDenominator);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_POWERDOWN, &r.powerdown);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_R0, &r.r0);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_REG_SELECT, &r.regSelect);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_DEBUG_NOREGS, &r.debugNoregs);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_DEBUG_NOREADS, &r.debugNoreads);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_FIX_REVISION, &r.fixRevision);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_SHOW_DRIVER_VER, &r.showDriverVer);
  GetCtrlVal(debugPanelHandle, PANELDEBUG_PLL, &r.pll);
}

void variables2Panels(int mainPanel, int morePanel, int debugPanelHandle) {
  const ImageRecord& r = record;
  SetCtrlVal(mainPanel, PANELMAIN_FREQUENCY, r.frequency);
  SetCtrlVal(mainPanel, PANELMAIN_FREQUENCY_STEP, r.frequencyStep);
  SetCtrlVal(mainPanel, PANELMAIN_OUT_A_POWER, r.outAPower);
  SetCtrlVal(mainPanel, PANELMAIN_PHASE_SHIFT, r.phaseShift);
  SetCtrlVal(mainPanel, PANELMAIN_DATA_AMPLITUDE, r.dataAmplitude);
  SetCtrlVal(mainPanel, PANELMAIN_PHASE_SHIFT_DEL, r.phaseShiftDel);
  SetCtrlVal(mainPanel, PANELMAIN_DATA_AMPLITUDE_DEL, r.dataAmplitudeDel);
  SetCtrlVal(mainPanel, PANELMAIN_VERNIER, r.vernier);
  SetCtrlVal(mainPanel, PANELMAIN_CLOCKOUT_MUTE, r.clockoutMute);
  SetCtrlVal(mainPanel, PANELMAIN_B_DIVIDER, r.bDivider);
  SetCtrlVal(mainPanel, PANELMAIN_OUT_B_POWER, r.outBPower);
  SetCtrlVal(mainPanel, PANELMAIN_prbs7_out, r.prbs7Out);
  SetCtrlVal(mainPanel, PANELMAIN_eye_out, r.eyeOut);
  SetCtrlVal(mainPanel, PANELMAIN_DIVIDER_4726, r.divider4726);
  SetCtrlVal(mainPanel, PANELMAIN_DATA_SELECT, r.dataSelect);

  SetCtrlVal(morePanel, PANELMORE_EXTRA_PRECISION, r.extraPrecision);
  SetCtrlVal(morePanel, PANELMORE_STAIRCASE_INTERVAL, r.staircaseInterval);
  SetCtrlVal(morePanel, PANELMORE_END_FREQ, r.endFreq);
  SetCtrlVal(morePanel, PANELMORE_DRIFT_TARGET, r.driftTarget);
  SetCtrlVal(morePanel, PANELMORE_DRIFT_VALUE, r.driftValue);
  SetCtrlVal(morePanel, PANELMORE_DRIFT_STEPS, r.driftSteps);

  SetCtrlVal(debugPanelHandle, PANELDEBUG_BASE_FREQ, r.baseFreq);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_CHANNEL_DIVIDER_A, r.channelDividerA);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_CHANNEL_DIVIDER_B, r.channelDividerB);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_N_DIVIDER, r.nDivider);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_N_FRAC_NUMERATOR, r.nFracNumerator);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_N_FRAC_DENOMINATOR, r.nFracDenominator);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_POWERDOWN, r.powerdown);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_R0, r.r0);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_REG_SELECT, r.regSelect);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_DEBUG_NOREGS, r.debugNoregs);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_DEBUG_NOREADS, r.debugNoreads);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_FIX_REVISION, r.fixRevision);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_SHOW_DRIVER_VER, r.showDriverVer);
  SetCtrlVal(debugPanelHandle, PANELDEBUG_PLL, r.pll);
}

void convertVariables2Bytes(unsigned char* b) {
  const ImageRecord& r = record;
  PutScaled(b + 0, r.frequency, 1000);
  PutScaled(b + 2, r.frequencyStep, 1000);
  b[4] = LowByte(r.outAPower);
  PutScaled(b + 5, r.phaseShift, 1000);
  PutScaled(b + 7, r.dataAmplitude, 1000);
  PutScaled(b + 9, r.phaseShiftDel, 1000);
  PutScaled(b + 11, r.dataAmplitudeDel, 1000);
  b[13] = LowByte(r.vernier);
  b[14] = LowByte(r.clockoutMute);
  b[15] = LowByte(static_cast<int>(r.bDivider));
  b[16] = LowByte(r.outBPower);
  b[17] = LowByte(r.prbs7Out);
  b[18] = LowByte(r.eyeOut);
  b[19] = LowByte(r.divider4726);
  b[20] = LowByte(r.dataSelect);
  b[21] = LowByte(r.extraPrecision);
  PutScaled(b + 22, r.staircaseInterval, 100);
  PutScaled(b + 24, r.endFreq, 1000);
  b[26] = LowByte(r.driftTarget);
  PutScaled(b + 27, r.driftValue, 100);
  b[29] = LowByte(r.driftSteps);
  PutScaled(b + 30, r.baseFreq, 100);
  b[32] = LowByte(static_cast<int>(r.channelDividerA));
  b[33] = LowByte(static_cast<int>(r.channelDividerB));
  PutBytes(b + 34, r.nDivider, 3);
  PutBytes(b + 37, r.nFracNumerator, 4);
  PutBytes(b + 41, r.nFracDenominator, 4);
  b[45] = LowByte(r.powerdown);
  PutBytes(b + 46, r.r0, 2);
  b[48] = LowByte(static_cast<int>(r.regSelect));
  b[49] = LowByte(r.debugNoregs);
  b[50] = LowByte(r.debugNoreads);
  b[51] = LowByte(r.fixRevision);
  b[52] = LowByte(r.showDriverVer);
  b[53] = LowByte(r.pll);
}

void convertBytes2Variables(const unsigned char* b) {
  ImageRecord& r = record;
  r.frequency = GetScaled(b + 0, 1000);
  r.frequencyStep = GetScaled(b + 2, 1000);
  r.outAPower = b[4];
  r.phaseShift = static_cast<float>(GetScaled(b + 5, 1000));
  r.dataAmplitude = static_cast<float>(GetScaled(b + 7, 1000));
  r.phaseShiftDel = static_cast<float>(GetScaled(b + 9, 1000));
  r.dataAmplitudeDel = static_cast<float>(GetScaled(b + 11, 1000));
  r.vernier = b[13];
  r.clockoutMute = b[14];
  r.bDivider = b[15];
  r.outBPower = b[16];
  r.prbs7Out = b[17];
  r.eyeOut = b[18];
  r.divider4726 = b[19];
  r.dataSelect = b[20];
  r.extraPrecision = b[21];
  r.staircaseInterval = GetScaled(b + 22, 100);
  r.endFreq = GetScaled(b + 24, 1000);
  r.driftTarget = b[26];
  r.driftValue = static_cast<float>(GetScaled(b + 27, 100));
  r.driftSteps = b[29];
  r.baseFreq = GetScaled(b + 30, 100);
  r.channelDividerA = b[32];
  r.channelDividerB = b[33];
  r.nDivider = GetBytes(b + 34, 3);
  r.nFracNumerator = GetBytes(b + 37, 4);
  r.nFracDenominator = GetBytes(b + 41, 4);
  r.powerdown = b[45];
  r.r0 = static_cast<unsigned short>(GetBytes(b + 46, 2));
  r.regSelect = b[48];
  r.debugNoregs = b[49];
  r.debugNoreads = b[50];
  r.fixRevision = b[51];
  r.showDriverVer = b[52];
  r.pll = b[53];
}

void updatePanels(int mainPanel) {
  CB_FREQ(mainPanel, PANELMAIN_FREQUENCY, EVENT_VAL_CHANGED, nullptr, 0, 0);
  OUT_POWER(mainPanel, PANELMAIN_OUT_A_POWER, EVENT_COMMIT, nullptr, 0, kNoResetMarker);
  OUT_POWER(mainPanel, PANELMAIN_OUT_B_POWER, EVENT_COMMIT, nullptr, 0, kNoResetMarker);
  CB_DAC(mainPanel, PANELMAIN_PHASE_SHIFT, EVENT_COMMIT, nullptr, 0, 0);
  CB_DAC(mainPanel, PANELMAIN_DATA_AMPLITUDE, EVENT_COMMIT, nullptr, 0, 0);
  CB_DAC(mainPanel, PANELMAIN_PHASE_SHIFT_DEL, EVENT_COMMIT, nullptr, 0, 0);
  CB_DAC(mainPanel, PANELMAIN_DATA_AMPLITUDE_DEL, EVENT_COMMIT, nullptr, 0, 0);
  OUT_POWER(mainPanel, PANELMAIN_CLOCKOUT_MUTE, EVENT_VAL_CHANGED, nullptr, 0, kNoResetMarker);
  OUT_POWER(mainPanel, PANELMAIN_EXTERNAL_FS, EVENT_VAL_CHANGED, nullptr, 1, kNoResetMarker);
  OUT_POWER(mainPanel, PANELMAIN_ALL_ENABLE, EVENT_VAL_CHANGED, nullptr, 1, kNoResetMarker);
  CB_DataSelect(mainPanel, PANELMAIN_DATA_SELECT, EVENT_COMMIT, nullptr, 0, 0);
  CB_DIVIDER(mainPanel, PANELMAIN_DIVIDER_4726, EVENT_COMMIT, nullptr, 0, 0);
}

void saveUserEEPROM(int mainPanel, int morePanel, int debugPanelHandle, FT_HANDLE handle) {
  DWORD size = UserAreaSize(handle);
  if (size == 0) return;
  std::vector<unsigned char> buffer(size, 0);  // the bytes after the image are written as 0
  panels2Variables(mainPanel, morePanel, debugPanelHandle);
  convertVariables2Bytes(buffer.data());
  CmtGetLock(busLock);
  FT_STATUS status = FT_EE_UAWrite(handle, buffer.data(), size);
  CmtReleaseLock(busLock);
  if (status != FT_OK) MessagePopup("Error", "FT_EE_UAWrite FAILED!");
}

void getUserEEPROM(int mainPanel, int morePanel, int debugPanelHandle, FT_HANDLE handle) {
  DWORD size = UserAreaSize(handle);
  if (size == 0) return;
  std::vector<unsigned char> buffer(size, 0);
  DWORD bytesRead = 0;
  CmtGetLock(busLock);
  FT_STATUS status = FT_EE_UARead(handle, buffer.data(), size, &bytesRead);
  CmtReleaseLock(busLock);
  // A read that delivered less than the image would load zeros as settings and send them to
  // the board; it fails like any other read.
  if (status != FT_OK || bytesRead < kUserImageSize) {
    if (status == FT_OK) DbugPrintf("User area read returned %u bytes\n", bytesRead);
    MessagePopup("Error", "FT_EE_UARead FAILED!");
    return;
  }
  convertBytes2Variables(buffer.data());
  variables2Panels(mainPanel, morePanel, debugPanelHandle);
  updatePanels(mainPanel);
}

void writeUserEEPROM(int, int, void*, int) {
  saveUserEEPROM(panelMain, panelMore, panelDebug, openedHandle);
}

void readUserEEPROM(int, int, void*, int) {
  getUserEEPROM(panelMain, panelMore, panelDebug, openedHandle);
}
