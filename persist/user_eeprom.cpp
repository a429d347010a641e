// The settings snapshot kept on the board: a 54-byte image in the user area of the bridge's
// EEPROM. Saving copies the controls into a record and encodes it; loading decodes the record,
// writes it into the controls and re-applies the main panel to the board through its callbacks.
// The image layout is one table, kFields; the four conversions are loops over it.
//
// Nothing in the user area is trusted: after the 54 bytes, in bytes earlier versions left as
// zeros, a save puts a marker and a checksum of the image, and a load refuses an image whose
// checksum does not match. An image without the marker (saved by an earlier version) is taken
// only when every field lies within its control's range. A refused image changes nothing.
#include "persist/user_eeprom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "board/apply.h"
#include "clock/entry.h"
#include "core/runtime.h"
#include "core/log.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/status.h"
#include "panel/uir.h"
#include "panel/uir_table.h"
#include "signal/dac.h"
#include "signal/pattern.h"
#include "signal/switch.h"
#include "spi/bus.h"
#include "usb/connection.h"
#include "usb/ee_layout.h"
#include "usb/factory_eeprom.h"

namespace {

// What SETUP_LOADED names after a load from the board's EEPROM: no file, the board itself.
constexpr const char* kUserAreaSetupName = "board EEPROM";

// The panel a stored control is on; each conversion is given the three panels' handles.
enum class Panel { Main, More, Debug };

// The C type a control's value is read and written as. The panel calls are overloaded on it,
// so each value goes through the record in the control's own type (a float level is widened to
// double only when it is scaled, and a decoded one is narrowed back to float).
enum class ValueType { Int, UInt, UShort, Float, Double };

// One stored control and its bytes in the image. Scaled fields keep value x scale, rounded,
// in two bytes (GHz kept as MHz, volts as mV); unscaled ones the low `width` bytes of the
// value. Both are least significant byte first.
struct Field {
  Panel panel;
  int control;
  ValueType type;
  int offset;
  int width;
  int scale;  // 0: unscaled
};

using enum Panel;
using enum ValueType;

// In the order of the image's bytes, which is also the order the controls are read, written
// and re-applied in: a load sets the main panel first.
constexpr Field kFields[] = {
    {Main, PANELMAIN_FREQUENCY, Double, 0, 2, 1000},
    {Main, PANELMAIN_FREQUENCY_STEP, Double, 2, 2, 1000},
    {Main, PANELMAIN_OUT_A_POWER, Int, 4, 1, 0},
    {Main, PANELMAIN_PHASE_SHIFT, Float, 5, 2, 1000},
    {Main, PANELMAIN_DATA_AMPLITUDE, Float, 7, 2, 1000},
    {Main, PANELMAIN_PHASE_SHIFT_DEL, Float, 9, 2, 1000},
    {Main, PANELMAIN_DATA_AMPLITUDE_DEL, Float, 11, 2, 1000},
    {Main, PANELMAIN_VERNIER, Int, 13, 1, 0},
    {Main, PANELMAIN_CLOCKOUT_MUTE, Int, 14, 1, 0},
    {Main, PANELMAIN_B_DIVIDER, UInt, 15, 1, 0},
    {Main, PANELMAIN_OUT_B_POWER, Int, 16, 1, 0},
    {Main, PANELMAIN_prbs7_out, Int, 17, 1, 0},
    {Main, PANELMAIN_eye_out, Int, 18, 1, 0},
    {Main, PANELMAIN_DIVIDER_4726, Int, 19, 1, 0},
    {Main, PANELMAIN_DATA_SELECT, Int, 20, 1, 0},
    {More, PANELMORE_EXTRA_PRECISION, Int, 21, 1, 0},
    {More, PANELMORE_STAIRCASE_INTERVAL, Double, 22, 2, 100},
    {More, PANELMORE_END_FREQ, Double, 24, 2, 1000},
    {More, PANELMORE_DRIFT_TARGET, Int, 26, 1, 0},
    {More, PANELMORE_DRIFT_VALUE, Float, 27, 2, 100},
    {More, PANELMORE_DRIFT_STEPS, Int, 29, 1, 0},
    {Debug, PANELDEBUG_BASE_FREQ, Double, 30, 2, 100},
    {Debug, PANELDEBUG_CHANNEL_DIVIDER_A, UInt, 32, 1, 0},
    {Debug, PANELDEBUG_CHANNEL_DIVIDER_B, UInt, 33, 1, 0},
    {Debug, PANELDEBUG_N_DIVIDER, UInt, 34, 3, 0},
    {Debug, PANELDEBUG_N_FRAC_NUMERATOR, UInt, 37, 4, 0},
    {Debug, PANELDEBUG_N_FRAC_DENOMINATOR, UInt, 41, 4, 0},
    {Debug, PANELDEBUG_POWERDOWN, Int, 45, 1, 0},
    {Debug, PANELDEBUG_R0, UShort, 46, 2, 0},
    {Debug, PANELDEBUG_REG_SELECT, UInt, 48, 1, 0},
    {Debug, PANELDEBUG_DEBUG_NOREGS, Int, 49, 1, 0},
    {Debug, PANELDEBUG_DEBUG_NOREADS, Int, 50, 1, 0},
    {Debug, PANELDEBUG_FIX_REVISION, Int, 51, 1, 0},
    {Debug, PANELDEBUG_SHOW_DRIVER_VER, Int, 52, 1, 0},
    {Debug, PANELDEBUG_PLL, Int, 53, 1, 0},
};
constexpr std::size_t kNumFields = std::size(kFields);

// Each field's type is the one its control declares in the panel resource: a row that reads a
// float control as an int fails the build here (the note names the row).
constexpr int ResourceOf(Panel panel) {
  return panel == Main ? PANELMAIN : panel == More ? PANELMORE : PANELDEBUG;
}
constexpr DType DeclaredAs(ValueType type) {
  switch (type) {
    case Int:
      return DType::Int;
    case UInt:
      return DType::UInt;
    case UShort:
      return DType::UShort;
    case Float:
      return DType::Float;
    case Double:
      return DType::Double;
  }
  return DType::None;
}
consteval int FirstFieldOfAnotherType() {
  for (std::size_t i = 0; i < kNumFields; ++i) {
    const Field& f = kFields[i];
    if (CtrlDefOf(ResourceOf(f.panel), f.control).type != DeclaredAs(f.type)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}
static_assert(FirstFieldOfAnotherType() == -1,
              "a field of the image is not of its control's type in the panel resource");

constexpr bool IsFloating(ValueType type) {
  return type == Float || type == Double;
}

// A row added or resized in the wrong place would shift every byte after it and make old
// images load into the wrong controls; the fields must follow each other with no gap or
// overlap and end exactly at the image size.
constexpr bool FieldsTileTheImage() {
  int next = 0;
  for (const Field& f : kFields) {
    if (f.offset != next) return false;
    next += f.width;
  }
  return next == kUserImageSize;
}
static_assert(FieldsTileTheImage(), "the fields must cover the image back to back");

// Scaled fields are 16-bit quantities of a fractional value; unscaled ones are bit patterns
// of an integer of at most 32 bits. Anything else has no encoding here.
constexpr bool EveryFieldHasAnEncoding() {
  for (const Field& f : kFields) {
    bool ok = f.scale > 0 ? f.width == 2 && IsFloating(f.type)
                          : f.scale == 0 && f.width >= 1 && f.width <= 4 && !IsFloating(f.type);
    if (!ok) return false;
  }
  return true;
}
static_assert(EveryFieldHasAnEncoding(), "a field's type, width and scale do not go together");

// A control listed twice would be saved twice and the second load would win.
constexpr bool EveryControlOnce() {
  for (std::size_t i = 0; i < kNumFields; i++)
    for (std::size_t j = i + 1; j < kNumFields; j++)
      if (kFields[i].panel == kFields[j].panel && kFields[i].control == kFields[j].control)
        return false;
  return true;
}
static_assert(EveryControlOnce(), "a control is stored twice");

// One value per row, always holding the row's type.
using Value = std::variant<int, unsigned, unsigned short, float, double>;
using ImageRecord = std::array<Value, kNumFields>;

Value ZeroOf(ValueType type) {
  switch (type) {
    case Int:
      return int{0};
    case UInt:
      return unsigned{0};
    case UShort:
      return static_cast<unsigned short>(0);
    case Float:
      return float{0};
    case Double:
      return double{0};
  }
  return int{0};
}

ImageRecord FreshRecord() {
  ImageRecord r;
  for (std::size_t i = 0; i < kNumFields; i++) r[i] = ZeroOf(kFields[i].type);
  return r;
}

ImageRecord record = FreshRecord();

int HandleOf(Panel panel, int mainPanel, int morePanel, int debugPanelHandle) {
  switch (panel) {
    case Main:
      return mainPanel;
    case More:
      return morePanel;
    case Debug:
      return debugPanelHandle;
  }
  return mainPanel;
}

// A scaled field's value, widened to double (exactly, for a float) before it is scaled.
double AsDouble(const Value& value) {
  return std::visit([](auto v) { return static_cast<double>(v); }, value);
}

// An unscaled field's bit pattern; negative values wrap, so their low bytes are kept as they
// are in the control.
uint32_t AsBits(const Value& value) {
  return std::visit(
      [](auto v) -> uint32_t {
        if constexpr (std::is_integral_v<decltype(v)>) {
          return static_cast<uint32_t>(v);
        } else {
          return 0;  // never: unscaled fields hold integers (checked on the table above)
        }
      },
      value);
}

// Decoded bytes into the row's own type; a float field goes through double first.
template <typename From>
void Assign(Value& value, From decoded) {
  std::visit([decoded](auto& v) { v = static_cast<std::decay_t<decltype(v)>>(decoded); }, value);
}

// A list control kept in fewer bytes than its item values need (the resolution ring: 1000 and
// 1000000 in one byte) comes back as the low bytes of its value, which no item has; setting
// that would leave the list as it was and lose the saved choice. It is taken to the one item
// whose value has those low bytes. Images keep their bytes, so those saved earlier load the
// same way; a value that is an item, or matches none or several, is left as it is.
Value AsListItem(int panel, int control, int width, const Value& value) {
  int count = 0;
  if (width >= 4 || GetNumListItems(panel, control, &count) < 0) return value;
  const uint32_t bits = AsBits(value);
  const uint32_t mask = (1u << (8 * width)) - 1;
  int match = 0;
  int matches = 0;
  for (int k = 0; k < count; k++) {
    int item = 0;
    if (GetValueFromIndex(panel, control, k, &item) < 0) continue;
    if (static_cast<uint32_t>(item) == bits) return value;
    if ((static_cast<uint32_t>(item) & mask) == (bits & mask)) {
      match = item;
      matches++;
    }
  }
  if (matches != 1) return value;
  Value v = value;
  Assign(v, match);
  return v;
}

// Anything larger is no EEPROM user area; a driver reporting it is not believed.
constexpr DWORD kMaxUserArea = 65536;

// value x scale, rounded to the nearest unit, to 32 bits, of which the low 16 are kept. Values
// beyond 32 bits (or NaN) are first limited, where a plain cast would be undefined. Rounding,
// not truncation: most settings (3.1 V, 0.7 V) are a hair below their decimal value as
// floats, so truncation stored one unit less, and every load and save lost one more.
void PutScaled(unsigned char* p, double value, double scale) {
  double scaled = std::round(value * scale);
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

// The seal after the image: a marker naming this image format, then a CRC-16 (CCITT, initial
// value 0xFFFF) over the image and the marker, least significant byte first. A user area too
// small for it is not saved to (an image found there loads as an earlier version's does).
constexpr unsigned char kSealMarker[] = {'P', 'R', 'B', '1'};
constexpr int kMarkerOffset = kUserImageSize;
constexpr int kCrcOffset = kMarkerOffset + static_cast<int>(sizeof kSealMarker);
constexpr int kSealedImageSize = kCrcOffset + 2;
static_assert(kSealedImageSize == ee_layout::kMinUserArea, "the layout keeps room for the seal");

uint16_t Crc16(const unsigned char* p, int count) {
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < count; i++) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int bit = 0; bit < 8; bit++) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

void Seal(unsigned char* area, DWORD size) {
  if (size < static_cast<DWORD>(kSealedImageSize)) return;
  std::copy(std::begin(kSealMarker), std::end(kSealMarker), area + kMarkerOffset);
  const uint16_t crc = Crc16(area, kCrcOffset);
  area[kCrcOffset] = crc & 0xFF;
  area[kCrcOffset + 1] = crc >> 8;
}

bool HasMarker(const unsigned char* area, DWORD size) {
  return size >= static_cast<DWORD>(kSealedImageSize) &&
         std::equal(std::begin(kSealMarker), std::end(kSealMarker), area + kMarkerOffset);
}

bool SealMatches(const unsigned char* area) {
  const uint16_t crc = Crc16(area, kCrcOffset);
  return area[kCrcOffset] == (crc & 0xFF) && area[kCrcOffset + 1] == (crc >> 8);
}

// The value a load would set, as the control is asked for it.
Value ForControl(const Field& f, int panel, const Value& decoded) {
  return f.scale == 0 ? AsListItem(panel, f.control, f.width, decoded) : decoded;
}

// Whether the control can hold the value as it is: a ring one of its items, a numeric control
// a value within its limits, a switch 0 or 1. Otherwise *why names the control and the value.
bool WithinRange(const Field& f, int panel, const Value& value, std::string* why) {
  const double v = AsDouble(value);
  std::string label;
  GetCtrlAttribute(panel, f.control, ATTR_LABEL_TEXT, &label);
  if (label.empty()) label = "a control";
  char text[160];
  int count = 0;
  if (GetNumListItems(panel, f.control, &count) >= 0) {
    for (int k = 0; k < count; k++) {
      int item = 0;
      if (GetValueFromIndex(panel, f.control, k, &item) >= 0 && item == v) return true;
    }
    std::snprintf(text, sizeof text, "%s: %.0f is none of its choices", label.c_str(), v);
  } else {
    double lo = 0, hi = 1;  // switches and latches hold 0 or 1
    const bool numeric = GetCtrlAttribute(panel, f.control, ATTR_MIN_VALUE, &lo) >= 0 &&
                         GetCtrlAttribute(panel, f.control, ATTR_MAX_VALUE, &hi) >= 0;
    if (numeric ? v >= lo && v <= hi : v == 0 || v == 1) return true;
    std::snprintf(text, sizeof text, "%s: %.6g is outside %.6g to %.6g", label.c_str(), v, lo, hi);
  }
  *why = text;
  return false;
}

// The user-area size, or 0 with "Cannot read EEPROM!" shown when it is unknown or too small
// for the image.
DWORD UserAreaSize(FT_HANDLE handle) {
  DWORD size = 0;
  FT_STATUS status;
  {
    BusLockGuard bus;
    status = FT_EE_UASize(handle, &size);
  }
  if (status != FT_OK || size < kUserImageSize || size > kMaxUserArea) {
    MessagePopup("Error", "Cannot read EEPROM!");
    return 0;
  }
  return size;
}

}  // namespace

void ResetUserEepromState() {
  record = FreshRecord();
}

void panels2Variables(int mainPanel, int morePanel, int debugPanelHandle) {
  for (std::size_t i = 0; i < kNumFields; i++) {
    int panel = HandleOf(kFields[i].panel, mainPanel, morePanel, debugPanelHandle);
    int control = kFields[i].control;
    std::visit([panel, control](auto& v) { GetCtrlVal(panel, control, &v); }, record[i]);
  }
}

void variables2Panels(int mainPanel, int morePanel, int debugPanelHandle) {
  for (std::size_t i = 0; i < kNumFields; i++) {
    int panel = HandleOf(kFields[i].panel, mainPanel, morePanel, debugPanelHandle);
    int control = kFields[i].control;
    const Value value = ForControl(kFields[i], panel, record[i]);
    std::visit([panel, control](auto v) { SetCtrlVal(panel, control, v); }, value);
  }
}

void convertVariables2Bytes(unsigned char* b) {
  for (std::size_t i = 0; i < kNumFields; i++) {
    const Field& f = kFields[i];
    if (f.scale != 0) {
      PutScaled(b + f.offset, AsDouble(record[i]), f.scale);
    } else {
      PutBytes(b + f.offset, AsBits(record[i]), f.width);
    }
  }
}

namespace {

void Decode(const unsigned char* b, ImageRecord* into) {
  for (std::size_t i = 0; i < kNumFields; i++) {
    const Field& f = kFields[i];
    if (f.scale != 0) {
      Assign((*into)[i], GetScaled(b + f.offset, f.scale));
    } else {
      Assign((*into)[i], GetBytes(b + f.offset, f.width));
    }
  }
}

// Why the image read from the user area must not be loaded ("" when it may): a marked image
// whose checksum fails, or any field its control cannot hold.
std::string Refusal(const unsigned char* area, DWORD size, int mainPanel, int morePanel,
                    int debugPanelHandle) {
  const bool marked = HasMarker(area, size);
  if (marked && !SealMatches(area)) {
    return "The settings in this board's EEPROM are damaged (their checksum does not match), so "
           "nothing was loaded";
  }
  ImageRecord candidate = FreshRecord();
  Decode(area, &candidate);
  for (std::size_t i = 0; i < kNumFields; i++) {
    const Field& f = kFields[i];
    const int panel = HandleOf(f.panel, mainPanel, morePanel, debugPanelHandle);
    std::string why;
    if (!WithinRange(f, panel, ForControl(f, panel, candidate[i]), &why)) {
      return std::string("The settings in this board's EEPROM are not valid (") + why +
             "), so nothing was loaded";
    }
  }
  return "";
}

}  // namespace

void convertBytes2Variables(const unsigned char* b) {
  Decode(b, &record);
}

void updatePanels(int /*mainPanel*/) {
  ApplySteps(kUserAreaLoadSteps);
}

namespace {

constexpr LogModule kLog("eeprom");

// The user area as a save writes it: the controls' image, its seal, zeros after them.
std::vector<unsigned char> SealedImage(DWORD size, int mainPanel, int morePanel,
                                       int debugPanelHandle) {
  std::vector<unsigned char> buffer(size, 0);
  panels2Variables(mainPanel, morePanel, debugPanelHandle);
  convertVariables2Bytes(buffer.data());
  Seal(buffer.data(), size);
  return buffer;
}

void Repair(FT_HANDLE handle, const std::vector<unsigned char>& buffer) {
  std::string why;
  switch (RepairEeprom(handle, buffer.data(), static_cast<int>(buffer.size()), &why)) {
    // Success is not announced in a message box, as a save's is not; the log says it.
    case RepairResult::kRepaired:
      kLog.Info(
          "The EEPROM was repaired: its user area holds the settings shown and its checksum is "
          "valid again. The board shows its own descriptors again after its next power-up.\n");
      break;
    case RepairResult::kWhole:
      kLog.Info(
          "The EEPROM of this board is whole (its checksum is valid); nothing was "
          "written\n");
      break;
    case RepairResult::kFailed:
      MessagePopup("Error", why.c_str());
      break;
  }
}

}  // namespace

void saveUserEEPROM(int mainPanel, int morePanel, int debugPanelHandle, FT_HANDLE handle) {
  DWORD size = UserAreaSize(handle);
  if (size == 0) return;
  // An image without its seal could not be told from damaged data later; an area too small
  // for both is not written at all.
  if (size < static_cast<DWORD>(kSealedImageSize)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "This board's EEPROM user area holds %u bytes, too few for the settings image "
                  "and its seal (%d bytes), so nothing was saved",
                  static_cast<unsigned>(size), kSealedImageSize);
    MessagePopup("Error", text);
    return;
  }
  const std::vector<unsigned char> buffer =
      SealedImage(size, mainPanel, morePanel, debugPanelHandle);
  // A board whose checksum an interrupted write broke refuses the ordinary write; saving to it
  // is its repair.
  if (BoardEepromDamaged()) {
    Repair(handle, buffer);
    return;
  }
  FT_STATUS status;
  {
    BusLockGuard bus;
    status = FT_EE_UAWrite(handle, buffer.data(), size);
  }
  if (status != FT_OK) {
    MessagePopup("Error", "FT_EE_UAWrite FAILED!");
    NoteEepromAfterFailedWrite(handle);
  } else {
    SetStatusText("Settings saved in the board's EEPROM");
  }
}

void repairEEPROM(int mainPanel, int morePanel, int debugPanelHandle, FT_HANDLE handle) {
  DWORD size = UserAreaSize(handle);
  if (size == 0) return;
  if (size < static_cast<DWORD>(kSealedImageSize)) {
    MessagePopup("Error",
                 "The EEPROM's user area cannot hold the settings image; nothing was written");
    return;
  }
  Repair(handle, SealedImage(size, mainPanel, morePanel, debugPanelHandle));
}

void getUserEEPROM(int mainPanel, int morePanel, int debugPanelHandle, FT_HANDLE handle) {
  DWORD size = UserAreaSize(handle);
  if (size == 0) return;
  std::vector<unsigned char> buffer(size, 0);
  DWORD bytesRead = 0;
  FT_STATUS status;
  {
    BusLockGuard bus;
    status = FT_EE_UARead(handle, buffer.data(), size, &bytesRead);
  }
  // A read that delivered less than the image would load zeros as settings and send them to
  // the board; it fails like any other read.
  if (status != FT_OK || bytesRead < kUserImageSize) {
    if (status == FT_OK) DbugPrintf("User area read returned %u bytes\n", bytesRead);
    MessagePopup("Error", "FT_EE_UARead FAILED!");
    return;
  }
  // An area never saved to reads all 0x00 (or all 0xFF when erased). No saved image looks like
  // that (its frequency is at least 50 MHz); loading it would send 0 V amplitudes and an
  // impossible frequency to the board.
  const auto image = buffer.begin() + kUserImageSize;
  if (std::all_of(buffer.begin(), image, [](unsigned char b) { return b == 0x00; }) ||
      std::all_of(buffer.begin(), image, [](unsigned char b) { return b == 0xFF; })) {
    MessagePopup("Error", "No settings have been saved to this board's EEPROM");
    return;
  }
  const std::string refusal = Refusal(buffer.data(), size, mainPanel, morePanel, debugPanelHandle);
  if (!refusal.empty()) {
    MessagePopup("Error", refusal.c_str());
    return;
  }
  convertBytes2Variables(buffer.data());
  variables2Panels(mainPanel, morePanel, debugPanelHandle);
  updatePanels(mainPanel);
  ShowSetupLoaded(kUserAreaSetupName);
  history::NoteMarker(history::kConfigLoad);
}
