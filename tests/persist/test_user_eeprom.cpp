// The settings image in the bridge's EEPROM user area: the bytes of each field, what a load
// puts back into the controls, the board re-applied after a load, and the refusals.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "persist/user_eeprom.h"
#include "sim/chips.h"
#include "support/board_fixture.h"

namespace {

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF), bit by bit.
int Crc16Ccitt(const std::vector<uint8_t>& bytes, std::size_t count) {
  unsigned crc = 0xFFFF;
  for (std::size_t i = 0; i < count; i++) {
    for (int bit = 7; bit >= 0; bit--) {
      const bool in = (bytes[i] >> bit) & 1;
      const bool top = (crc >> 15) & 1;
      crc = (crc << 1) & 0xFFFF;
      if (in != top) crc ^= 0x1021;
    }
  }
  return static_cast<int>(crc);
}

class UserEepromTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    PopupHandler h;
    h.message = [this](const std::string& title, const std::string& text) {
      messages_.push_back(title + ": " + text);
    };
    SetPopupHandler(h);
  }
  void Menu(int item) { CallMenuCallback(GetPanelMenuBar(panelMain), item); }
  // Makes the saved image one an earlier version would have written: no seal after it.
  void Unseal() {
    std::vector<uint8_t>& area = board().Eeprom().UserArea();
    std::fill(area.begin() + 54, area.end(), 0);
  }
  void Save() { Menu(MENUBAR_EEPROM_saveEEPROM); }
  void Load() { Menu(MENUBAR_EEPROM_readEEPROM); }
  std::vector<uint8_t> Area() { return board().Eeprom().UserArea(); }

  std::vector<std::string> messages_;
};

TEST_F(UserEepromTest, DefaultControlsGiveTheKnownImage) {
  OpenBoard();
  Save();
  EXPECT_TRUE(messages_.empty());
  const std::vector<uint8_t> head = {0x10, 0x27, 0x64, 0x00, 0x07, 0x8C, 0x0A,
                                     0x54, 0x0B, 0x8C, 0x0A, 0x54, 0x0B};
  std::vector<uint8_t> area = Area();
  ASSERT_GE(area.size(), 54u);
  EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 13), head);
  // The image's own seal follows it: the marker, then the CRC-16 (CCITT) of image and marker.
  ASSERT_GE(area.size(), 60u);
  EXPECT_EQ(std::string(area.begin() + 54, area.begin() + 58), "PRB1");
  EXPECT_EQ(area[58] | area[59] << 8, Crc16Ccitt(area, 58));
  // Nothing of earlier contents survives beyond the image.
  EXPECT_TRUE(std::all_of(area.begin() + 60, area.end(), [](uint8_t b) { return b == 0; }));
}

// One field: the value set, its bytes in the image, and the value a load gives back.
struct Field {
  const char* name;
  int panelIndex;  // 0 main, 1 more, 2 debug
  int control;
  double set;
  int offset;
  std::vector<uint8_t> bytes;
  double loaded;
};

const Field kFields[] = {
    {"FREQUENCY", 0, PANELMAIN_FREQUENCY, 22.6, 0, {0x48, 0x58}, 22.6},
    {"FREQUENCY_STEP", 0, PANELMAIN_FREQUENCY_STEP, 0.25, 2, {0xFA, 0x00}, 0.25},
    {"OUT_A_POWER", 0, PANELMAIN_OUT_A_POWER, 3, 4, {0x03}, 3},
    {"PHASE_SHIFT", 0, PANELMAIN_PHASE_SHIFT, 1.5, 5, {0xDC, 0x05}, 1.5},
    {"DATA_AMPLITUDE", 0, PANELMAIN_DATA_AMPLITUDE, 2.5, 7, {0xC4, 0x09}, 2.5},
    {"PHASE_SHIFT_DEL", 0, PANELMAIN_PHASE_SHIFT_DEL, 0.75, 9, {0xEE, 0x02}, 0.75},
    // 3.1 as a float is 3.0999999, which is kept as 3100 mV, not 3099.
    {"DATA_AMPLITUDE_DEL", 0, PANELMAIN_DATA_AMPLITUDE_DEL, 3.1, 11, {0x1C, 0x0C}, 3.1},
    {"VERNIER", 0, PANELMAIN_VERNIER, 1, 13, {0x01}, 1},
    {"CLOCKOUT_MUTE", 0, PANELMAIN_CLOCKOUT_MUTE, 0, 14, {0x00}, 0},
    {"B_DIVIDER", 0, PANELMAIN_B_DIVIDER, 4, 15, {0x04}, 4},
    {"OUT_B_POWER", 0, PANELMAIN_OUT_B_POWER, 6, 16, {0x06}, 6},
    {"prbs7_out", 0, PANELMAIN_prbs7_out, 1, 17, {0x01}, 1},
    {"eye_out", 0, PANELMAIN_eye_out, 1, 18, {0x01}, 1},
    {"DIVIDER_4726", 0, PANELMAIN_DIVIDER_4726, 256, 19, {0x00}, 0},  // one byte
    {"DATA_SELECT", 0, PANELMAIN_DATA_SELECT, 1, 20, {0x01}, 1},
    // One byte: 1000 is kept as 232, which loads as the ring's item with that low byte.
    {"EXTRA_PRECISION", 1, PANELMORE_EXTRA_PRECISION, 1000, 21, {0xE8}, 1000},
    {"STAIRCASE_INTERVAL", 1, PANELMORE_STAIRCASE_INTERVAL, 2.5, 22, {0xFA, 0x00}, 2.5},
    {"END_FREQ", 1, PANELMORE_END_FREQ, 20, 24, {0x20, 0x4E}, 20},
    {"DRIFT_TARGET", 1, PANELMORE_DRIFT_TARGET, 1, 26, {0x01}, 1},
    {"DRIFT_VALUE", 1, PANELMORE_DRIFT_VALUE, 0.05, 27, {0x05, 0x00}, 0.05},
    {"DRIFT_STEPS", 1, PANELMORE_DRIFT_STEPS, 42, 29, {0x2A}, 42},
    {"BASE_FREQ", 2, PANELDEBUG_BASE_FREQ, 5.5, 30, {0x26, 0x02}, 5.5},
    {"CHANNEL_DIVIDER_A", 2, PANELDEBUG_CHANNEL_DIVIDER_A, 2, 32, {0x02}, 2},
    {"CHANNEL_DIVIDER_B", 2, PANELDEBUG_CHANNEL_DIVIDER_B, 5, 33, {0x05}, 5},
    {"N_DIVIDER", 2, PANELDEBUG_N_DIVIDER, 524287, 34, {0xFF, 0xFF, 0x07}, 524287},
    {"N_FRAC_NUMERATOR",
     2,
     PANELDEBUG_N_FRAC_NUMERATOR,
     0x12345678,
     37,
     {0x78, 0x56, 0x34, 0x12},
     0x12345678},
    {"N_FRAC_DENOMINATOR",
     2,
     PANELDEBUG_N_FRAC_DENOMINATOR,
     4294967295.0,
     41,
     {0xFF, 0xFF, 0xFF, 0xFF},
     4294967295.0},
    {"POWERDOWN", 2, PANELDEBUG_POWERDOWN, 1, 45, {0x01}, 1},
    {"R0", 2, PANELDEBUG_R0, 0xABCD, 46, {0xCD, 0xAB}, 0xABCD},
    {"REG_SELECT", 2, PANELDEBUG_REG_SELECT, 112, 48, {0x70}, 112},
    {"DEBUG_NOREGS", 2, PANELDEBUG_DEBUG_NOREGS, 1, 49, {0x01}, 1},
    {"DEBUG_NOREADS", 2, PANELDEBUG_DEBUG_NOREADS, 1, 50, {0x01}, 1},
    {"FIX_REVISION", 2, PANELDEBUG_FIX_REVISION, 1, 51, {0x01}, 1},
    {"SHOW_DRIVER_VER", 2, PANELDEBUG_SHOW_DRIVER_VER, 1, 52, {0x01}, 1},
    {"PLL", 2, PANELDEBUG_PLL, 0, 53, {0x00}, 0},
};

int PanelOf(const Field& f) {
  const int panels[] = {panelMain, panelMore, panelDebug};
  return panels[f.panelIndex];
}

TEST_F(UserEepromTest, EveryFieldIsStoredAtItsOffsetAndDecodesBack) {
  OpenBoard();
  for (const Field& f : kFields) ASSERT_GE(SetCtrlVal(PanelOf(f), f.control, f.set), 0) << f.name;
  Save();
  std::vector<uint8_t> area = Area();
  ASSERT_GE(area.size(), 54u);
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.name);
    std::vector<uint8_t> got(area.begin() + f.offset, area.begin() + f.offset + f.bytes.size());
    EXPECT_EQ(got, f.bytes);
  }

  // Decoded into fresh panels. (A load through the menu then re-applies the main panel,
  // whose callbacks rewrite some of these; that path is checked below.)
  DiscardAllPanels();
  RegisterAllCallbacks();
  ASSERT_EQ(LoadAndPreparePanels(), 0);
  convertBytes2Variables(area.data());
  variables2Panels(panelMain, panelMore, panelDebug);
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.name);
    double v = 0;
    GetCtrlVal(PanelOf(f), f.control, &v);
    EXPECT_NEAR(v, f.loaded, 1e-6 * std::max(1.0, std::fabs(f.loaded)));
  }
}

// The resolution ring's values do not fit their one byte; each choice still loads as saved,
// whatever the ring showed before the load.
TEST_F(UserEepromTest, ResolutionChoiceSurvivesItsOneByte) {
  OpenBoard();
  for (const auto& [saved, other] : {std::pair{1000, 1000000}, std::pair{1000000, 1000}}) {
    SCOPED_TRACE(saved);
    ASSERT_GE(SetCtrlVal(panelMore, PANELMORE_EXTRA_PRECISION, saved), 0);
    Save();
    ASSERT_GE(SetCtrlVal(panelMore, PANELMORE_EXTRA_PRECISION, other), 0);
    Load();
    int loaded = 0;
    GetCtrlVal(panelMore, PANELMORE_EXTRA_PRECISION, &loaded);
    EXPECT_EQ(loaded, saved);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(UserEepromTest, AnyImageDecodesAndEncodesBackWithinFiftyFourBytes) {
  // Each field is decoded from its own bytes and encoded back to exactly them, so loading and
  // saving again changes nothing; the buffer beyond the 54 bytes is never touched. Raw fields
  // keep bytes above 127 as they are.
  const int scaled[] = {0, 2, 5, 7, 9, 11, 22, 24, 27, 30};
  std::vector<unsigned char> in(60), out(60, 0xEE);
  for (int i = 0; i < 54; i++) in[i] = static_cast<unsigned char>(i * 37 + 11);
  convertBytes2Variables(in.data());
  convertVariables2Bytes(out.data());
  for (int i = 54; i < 60; i++) EXPECT_EQ(out[i], 0xEE) << i;
  for (int i = 0; i < 54; i++) {
    if (std::find(std::begin(scaled), std::end(scaled), i) != std::end(scaled)) {
      int want = in[i] | in[i + 1] << 8, got = out[i] | out[i + 1] << 8;
      EXPECT_EQ(got, want) << "offset " << i;
      i++;
    } else {
      EXPECT_EQ(out[i], in[i]) << "offset " << i;
    }
  }
}

// The image is one an earlier version saved (no seal), with every field within its control's
// range: it loads.
TEST_F(UserEepromTest, LoadReappliesTheMainPanelToTheBoardInOrder) {
  OpenBoard();
  Save();
  Unseal();
  std::vector<uint8_t>& area = board().Eeprom().UserArea();
  ASSERT_GE(area.size(), 54u);
  auto put16 = [&](int at, int v) {
    area[at] = v & 0xFF;
    area[at + 1] = v >> 8;
  };
  put16(0, 8000);  // 8 GHz
  put16(2, 100);
  area[4] = 5;
  put16(5, 1000);  // phase shift 1.000 V
  put16(7, 2900);  // amplitude 2.900 V
  put16(9, 1500);
  put16(11, 2500);
  area[14] = 0;  // clock output on
  area[16] = 4;
  area[19] = 32;  // divide by 32
  area[20] = 1;   // second pattern
  area[53] = 1;
  // The load's first step reads the enables, which the image does not hold: set them.
  SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 1);
  SetCtrlVal(panelMain, PANELMAIN_EXTERNAL_FS, 0);
  Load();
  ASSERT_TRUE(messages_.empty());

  EXPECT_EQ(board().Dac().Code(0), 999);
  EXPECT_EQ(board().Dac().Code(1), 2899);
  EXPECT_EQ(board().Dac().Code(2), 1499);
  EXPECT_EQ(board().Dac().Code(3), 2499);
  EXPECT_EQ(board().Divider().Value(), 32);
  EXPECT_EQ(board().Switch().Value() & 0x02, 0x02);
  EXPECT_NEAR(board().Lmx().VcoMHz() / 1000.0, 8.0, 1e-6);

  // Synthesizer first, then the DAC channels 0 to 3, the pattern, and the divider last.
  std::vector<sim::SpiFrame> frames = board().SpiLog();
  auto first = [&](int cs) {
    return std::find_if(frames.begin(), frames.end(), [cs](auto& f) { return f.csLine == cs; }) -
           frames.begin();
  };
  auto last = [&](int cs) {
    auto it =
        std::find_if(frames.rbegin(), frames.rend(), [cs](auto& f) { return f.csLine == cs; });
    return frames.rend() - it - 1;
  };
  EXPECT_LT(first(LINE_CS_2820), first(LINE_CS_DAC));
  EXPECT_LT(last(LINE_CS_DAC), first(LINE_CS_DIV));
  EXPECT_EQ(last(LINE_CS_DIV), first(LINE_CS_DIV));
  std::vector<int> dacOrder;
  for (auto& [channel, code] : board().Dac().Writes()) dacOrder.push_back(channel);
  EXPECT_EQ(dacOrder, (std::vector<int>{0, 1, 2, 3}));
}

// Rising edges of a switch bit over the values the switch received.
int Pulses(const std::vector<uint8_t>& history, std::size_t from, uint8_t bit) {
  int n = 0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < history.size(); i++)
    n += (history[i] & bit) && !(history[i - 1] & bit);
  return n;
}

TEST_F(UserEepromTest, LoadKeepsTheEnableAndSendsNoClosingPulses) {
  // The enables are not in the image: the load applies them as they stand, without the
  // closing pulse of each output call. The pattern generator is reset by the frequency, by
  // the clock source when the outputs are on, and by the pattern; the divider once.
  struct Case {
    int allEnable;
    int patternPulses;
  };
  OpenBoard();
  Save();
  for (Case c : {Case{1, 3}, Case{0, 2}}) {
    SCOPED_TRACE(c.allEnable);
    SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, c.allEnable);
    const std::size_t from = board().Switch().History().size();
    Load();
    int allEnable = -1;
    GetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, &allEnable);
    EXPECT_EQ(allEnable, c.allEnable);
    std::vector<uint8_t> history = board().Switch().History();
    EXPECT_EQ(Pulses(history, from, 0x01), c.patternPulses);
    EXPECT_EQ(Pulses(history, from, 0x04), 1);
  }
  EXPECT_TRUE(messages_.empty());
}

// Refusals: each leaves the controls, the user area and the board alone.
struct Refusal {
  const char* name;
  bool open;
  int areaSize;  // 0: the board's own
  bool readFails, writeFails, sizeFails;
  const char* onSave;
  const char* onLoad;
};

const Refusal kRefusals[] = {
    {"NoDevice", false, 0, false, false, false, "Error: Cannot read EEPROM!",
     "Error: Cannot read EEPROM!"},
    {"SizeFails", true, 0, false, false, true, "Error: Cannot read EEPROM!",
     "Error: Cannot read EEPROM!"},
    {"FiftyThreeBytes", true, 53, false, false, false, "Error: Cannot read EEPROM!",
     "Error: Cannot read EEPROM!"},
    {"ReadFails", true, 0, true, false, false, nullptr, "Error: FT_EE_UARead FAILED!"},
    // The area keeps its bytes, which are no settings image: the load refuses them.
    {"WriteFails", true, 0, false, true, false, "Error: FT_EE_UAWrite FAILED!",
     "Error: The settings in this board's EEPROM are not valid (amp level: 33 is outside 0 to 7), "
     "so "
     "nothing was loaded"},
    // Too small for the image and its seal: nothing is written, and the area's bytes are no
    // settings image.
    {"FiftyFourBytes", true, 54, false, false, false,
     "Error: This board's EEPROM user area holds 54 bytes, too few for the settings image and "
     "its seal (60 bytes), so nothing was saved",
     "Error: The settings in this board's EEPROM are not valid (amp level: 33 is outside 0 to 7), "
     "so nothing was loaded"},
    {"FiftyNineBytes", true, 59, false, false, false,
     "Error: This board's EEPROM user area holds 59 bytes, too few for the settings image and "
     "its seal (60 bytes), so nothing was saved",
     "Error: The settings in this board's EEPROM are not valid (amp level: 33 is outside 0 to 7), "
     "so nothing was loaded"},
    {"SixtyBytes", true, 60, false, false, false, nullptr, nullptr},
};

class UserEepromRefusal : public UserEepromTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UserEepromRefusal, SaveAndLoad) {
  const Refusal& r = GetParam();
  if (r.open) OpenBoard();
  if (r.areaSize > 0) board().SetUserAreaSize(r.areaSize);
  board().FailUserArea(r.readFails, r.writeFails, r.sizeFails);
  // Something recognisable in the area and a non-default control.
  std::vector<uint8_t>& area = board().Eeprom().UserArea();
  std::fill(area.begin(), area.end(), 0x21);
  const std::vector<uint8_t> before = area;
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 77);

  Save();
  std::vector<std::string> expected;
  if (r.onSave) expected.push_back(r.onSave);
  EXPECT_EQ(messages_, expected);
  if (r.onSave) {
    EXPECT_EQ(Area(), before);
  } else {
    EXPECT_NE(Area(), before);
  }

  messages_.clear();
  board().ClearLogs();
  Load();
  expected.clear();
  if (r.onLoad) expected.push_back(r.onLoad);
  EXPECT_EQ(messages_, expected);
  int divider = 0;
  GetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, &divider);
  if (r.onLoad) {
    EXPECT_EQ(divider, 77);
    EXPECT_TRUE(board().SpiLog().empty());
  } else if (r.open && !r.writeFails) {
    EXPECT_EQ(divider, 77);  // the saved image came back
    EXPECT_FALSE(board().SpiLog().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UserEepromRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Images that must not be loaded: the operator is told why, and no control, no chip and no
// byte on the bus changes. The EEPROM's own checksum is valid in every case (the bridge would
// otherwise show its factory descriptors), so only the image's own checks can refuse them.
struct BadImage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;  // applied to a freshly saved area
  const char* message;                               // how the refusal begins
};

const char* const kDamaged = "Error: The settings in this board's EEPROM are damaged";
const char* const kInvalid = "Error: The settings in this board's EEPROM are not valid";

std::function<void(std::vector<uint8_t>&)> RandomBytes(unsigned seed) {
  return [seed](std::vector<uint8_t>& area) {
    std::mt19937 gen(seed);
    for (uint8_t& b : area) b = static_cast<uint8_t>(gen());
  };
}

const BadImage kBadImages[] = {
    {"RandomBytes1", RandomBytes(1), kInvalid},
    {"RandomBytes2", RandomBytes(2), kInvalid},
    {"RandomBytes3", RandomBytes(3), kInvalid},
    {"RandomBytes4", RandomBytes(4), kInvalid},
    {"SealedImageWithAFlippedBit", [](std::vector<uint8_t>& a) { a[7] ^= 0x04; }, kDamaged},
    {"SealedImageWithRandomSettings",
     [](std::vector<uint8_t>& a) {
       RandomBytes(5)(a);
       std::copy_n("PRB1", 4, a.begin() + 54);
     },
     kDamaged},
    {"OldImageFrequencyAboveRange",
     [](std::vector<uint8_t>& a) {
       std::fill(a.begin() + 54, a.end(), 0);
       a[0] = a[1] = 0xFF;  // 65.535 GHz
     },
     "Error: The settings in this board's EEPROM are not valid (Frequency: 65.535 is outside "
     "0.05 to 22.6), so nothing was loaded"},
    {"OldImageAmplitudeAboveRange",
     [](std::vector<uint8_t>& a) {
       std::fill(a.begin() + 54, a.end(), 0);
       a[7] = 0xE4;  // 3.300 V on the data amplitude, whose limit is 3.14 V
       a[8] = 0x0C;
     },
     kInvalid},
    {"OldImagePatternNoChoice",
     [](std::vector<uint8_t>& a) {
       std::fill(a.begin() + 54, a.end(), 0);
       a[20] = 7;
     },
     kInvalid},
    {"OldImageSwitchNeitherOnNorOff",
     [](std::vector<uint8_t>& a) {
       std::fill(a.begin() + 54, a.end(), 0);
       a[14] = 2;
     },
     kInvalid},
};

class UserEepromBadImage : public UserEepromTest, public ::testing::WithParamInterface<BadImage> {
 protected:
  // Every stored control, as the image would hold it.
  static std::vector<unsigned char> Controls() {
    std::vector<unsigned char> bytes(kUserImageSize);
    panels2Variables(panelMain, panelMore, panelDebug);
    convertVariables2Bytes(bytes.data());
    return bytes;
  }
};

TEST_P(UserEepromBadImage, IsRefusedAndChangesNothing) {
  OpenBoard();
  Save();
  GetParam().spoil(board().Eeprom().UserArea());
  ASSERT_TRUE(board().Eeprom().ChecksumValid());
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 77);
  SetCtrlVal(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.5f);
  const std::vector<unsigned char> before = Controls();
  const int code = board().Dac().Code(1);
  board().ClearLogs();

  Load();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind(GetParam().message, 0), 0u) << messages_[0];
  EXPECT_NE(messages_[0].find("nothing was loaded"), std::string::npos) << messages_[0];
  EXPECT_EQ(Controls(), before);
  EXPECT_TRUE(board().TransferLog().empty()) << "nothing is sent to the board";
  EXPECT_EQ(board().Dac().Code(1), code);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserEepromBadImage, ::testing::ValuesIn(kBadImages),
                         [](const auto& info) { return std::string(info.param.name); });

// A bridge that answers the user-area read with fewer bytes than the image.
class ShortUserAreaBoard : public sim::SimBoard {
 public:
  FT_STATUS EE_UARead(FT_HANDLE handle, UCHAR* buffer, DWORD length, DWORD* read) override {
    FT_STATUS status = SimBoard::EE_UARead(handle, buffer, length, read);
    *read = 40;
    return status;
  }
};

// A board whose user area was never saved to: nothing is loaded or sent, and the operator is
// told why.
TEST_F(UserEepromTest, NeverSavedAreaIsNotLoaded) {
  OpenBoard();
  for (uint8_t fill : {0x00, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(fill));
    std::vector<uint8_t>& area = board().Eeprom().UserArea();
    std::fill(area.begin(), area.end(), fill);
    SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 77);
    messages_.clear();
    board().ClearLogs();
    Load();
    EXPECT_EQ(messages_, std::vector<std::string>{
                             "Error: No settings have been saved to this board's EEPROM"});
    int divider = 0;
    GetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, &divider);
    EXPECT_EQ(divider, 77);
    EXPECT_TRUE(board().SpiLog().empty());
  }
}

TEST_F(UserEepromTest, ShortUserAreaReadIsAFailedRead) {
  ShortUserAreaBoard shortBoard;
  SetFtDriver(&shortBoard);
  FT_HANDLE handle = kNoDevice;
  ASSERT_EQ(FT_Open(0, &handle), FT_OK);
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 77);
  getUserEEPROM(panelMain, panelMore, panelDebug, handle);
  EXPECT_EQ(messages_, std::vector<std::string>{"Error: FT_EE_UARead FAILED!"});
  int divider = 0;
  GetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, &divider);
  EXPECT_EQ(divider, 77);
  EXPECT_TRUE(shortBoard.SpiLog().empty());
  FT_Close(handle);
  SetFtDriver(&board());
}

}  // namespace
