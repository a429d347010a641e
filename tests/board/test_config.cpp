// Applying the main panel's configuration to the simulated board: order, resets, outputs, and
// the synthesizer locking after a full bring-up.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/config.h"
#include "board/outputs_off.h"
#include "persist/user_eeprom.h"
#include "signal/dac.h"
#include "sim/chips.h"
#include "spi/max5715.h"
#include "support/source_dir.h"
#include "support/board_fixture.h"

namespace {

namespace fs = std::filesystem;

// Presets panel controls, runs InitializeConfig on a simulated board and checks both the order of
// the traffic and the state the chip models end in. SetUp opens the board after the base fixture
// is ready, so a test only has to set the controls that differ from their defaults before the
// call. SwitchBytes and ChipRuns show the order; the chip models and line levels show the result.
// The full bring-up also loads the register image and initializes the DAC first, while the last
// test closes USB to see what still happens without a board.
class ConfigTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    OpenBoard();
  }
  // `line` is a bit position in Levels(); the result is 0 or 1.
  int Line(int line) { return (board().Levels() >> line) & 1; }
  // Chip-select lines of all frames in order, runs of one chip collapsed into one entry.
  std::vector<int> ChipRuns() {
    std::vector<int> runs;
    for (const sim::SpiFrame& f : board().SpiLog()) {
      // Frames on lines A, A, B, A give A, B, A, so a test can pin the order of the chips without
      // depending on how many frames each one takes.
      if (runs.empty() || runs.back() != f.csLine) runs.push_back(f.csLine);
    }
    return runs;
  }
  // Brings the synthesizer up from the shipped register image, as the supervisor does.
  void InitFromShippedImage() {
    const fs::path dir = testsupport::SourceDir() / "data";
    ASSERT_TRUE(fs::exists(dir / kRegistryFile)) << dir;
    const fs::path here = fs::current_path();
    // init_PLL_2820 takes no path, so the current folder is moved to the image for the call and
    // put back afterwards.
    fs::current_path(dir);
    init_PLL_2820();
    fs::current_path(here);
  }
};

TEST_F(ConfigTest, DefaultsGoOutInOrderWithThreePatternResetsAndOneDividerReset) {
  EXPECT_EQ(InitializeConfig(), 0);
  // Bit 0x01 is the pattern reset, 0x04 the divider reset and 0x10 the internal clock. A reset is
  // a bit set and then cleared, as in 0x10, 0x11, 0x10.
  EXPECT_EQ(SwitchBytes(), (std::vector<uint8_t>{
                               0x00, 0x01, 0x00,        // step 1: the frequency's reset
                               0x10, 0x10, 0x11, 0x10,  // step 6: internal clock, enables on
                               0x10, 0x10, 0x11, 0x10,  // step 8: pattern, then reset
                               0x10, 0x14, 0x10,        // step 9: divider reset
                           }));
  // Synthesizer, switch, synthesizer (powers), DAC, synthesizer (mute), switch, divider, switch.
  EXPECT_EQ(ChipRuns(), (std::vector<int>{LINE_CS_2820, LINE_SC_SW, LINE_CS_2820, LINE_CS_DAC,
                                          LINE_CS_2820, LINE_SC_SW, LINE_CS_DIV, LINE_SC_SW}));

  const sim::Lmx2820Model& lmx = board().Lmx();
  EXPECT_EQ(lmx.Reg(36) & 0x7FFF, 50);   // 10 GHz
  EXPECT_EQ((lmx.Reg(79) >> 1) & 7, 7);  // output A power
  EXPECT_EQ((lmx.Reg(80) >> 6) & 7, 7);  // output B power
  EXPECT_EQ((lmx.Reg(79) >> 8) & 1, 1);  // clock output muted ("OFF")
  int dimmed = -1;
  GetCtrlAttribute(panelMain, PANELMAIN_B_DIVIDER, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 1);

  // Pairs of channel and code. The whole write list is compared, so an extra, repeated or
  // reordered write fails too.
  const std::vector<std::pair<int, int>> dac = {{0, 2699}, {1, 2899}, {2, 2699}, {3, 2899}};
  EXPECT_EQ(board().Dac().Writes(), dac);
  EXPECT_EQ(board().Divider().Value(), 16);
  EXPECT_EQ(MainI(PANELMAIN_eye_out), 1);
  EXPECT_EQ(MainI(PANELMAIN_prbs7_out), 0);
  EXPECT_EQ(Line(LINE_EN_2820), 1);
  EXPECT_EQ(Line(LINE_MUTE_2820), 0);
  EXPECT_FALSE(SetupChanged()) << "writing the configuration is no change of the loaded setup";
}

// The values differ from the defaults, for example powers 2 and 5 instead of 7, so a control that
// is not applied shows up.
TEST_F(ConfigTest, StoredPanelValuesReachTheBoard) {
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 15.0);
  SetCtrlVal(panelMain, PANELMAIN_OUT_A_POWER, 2);
  SetCtrlVal(panelMain, PANELMAIN_OUT_B_POWER, 5);
  SetCtrlVal(panelMain, PANELMAIN_CLOCKOUT_MUTE, 0);
  SetCtrlVal(panelMain, PANELMAIN_PHASE_SHIFT, 1.0f);
  SetCtrlVal(panelMain, PANELMAIN_DATA_SELECT, 1);
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 127);
  InitializeConfig();

  const sim::Lmx2820Model& lmx = board().Lmx();
  EXPECT_EQ(lmx.Reg(78) & 3, 2);  // doubler
  EXPECT_EQ((lmx.Reg(79) >> 1) & 7, 2);
  EXPECT_EQ((lmx.Reg(80) >> 6) & 7, 5);
  EXPECT_EQ((lmx.Reg(79) >> 8) & 1, 0);
  int dimmed = -1;
  GetCtrlAttribute(panelMain, PANELMAIN_B_DIVIDER, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 0);
  EXPECT_EQ(board().Dac().Code(0), 999);
  // 0x12 is the internal clock bit 0x10 plus 0x02 for data select 1.
  EXPECT_EQ(board().Switch().Value(), 0x12);
  EXPECT_EQ(board().Divider().Value(), 127);
  EXPECT_EQ(MainI(PANELMAIN_prbs7_out), 1);
}

// 0x20 takes the place of 0x10 for the clock source. Step 6 shrinks from four bytes to one, while
// the resets of steps 1, 8 and 9 still go out.
TEST_F(ConfigTest, ExternalClockLeavesOutputsMutedWithoutItsPulse) {
  SetCtrlVal(panelMain, PANELMAIN_EXTERNAL_FS, 1);
  InitializeConfig();
  EXPECT_EQ(SwitchBytes(), (std::vector<uint8_t>{0x00, 0x01, 0x00,        // step 1
                                                 0x20,                    // step 6: no pulse
                                                 0x20, 0x20, 0x21, 0x20,  // step 8
                                                 0x20, 0x24, 0x20}));     // step 9
  EXPECT_EQ(MainI(PANELMAIN_ALL_ENABLE), 0);
  int visible = -1;
  GetCtrlAttribute(panelMain, PANELMAIN_ALL_ENABLE, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);
  // The enable and mute lines end up opposite to the default case, where they are 1 and 0.
  EXPECT_EQ(Line(LINE_EN_2820), 0);
  EXPECT_EQ(Line(LINE_MUTE_2820), 1);
}

TEST_F(ConfigTest, StoredMuteOnInternalClockIsKept) {
  SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 0);
  InitializeConfig();
  EXPECT_EQ(MainI(PANELMAIN_ALL_ENABLE), 0);
  // Eleven bytes instead of the default fourteen: step 6 sends a single 0x10 because the outputs
  // stay off, so its reset pulse is left out.
  EXPECT_EQ(SwitchBytes(), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x10, 0x10, 0x10, 0x11, 0x10,
                                                 0x10, 0x14, 0x10}));
  EXPECT_EQ(Line(LINE_EN_2820), 0);
}

TEST_F(ConfigTest, FullBringUpLocksAtTenGigahertz) {
  InitFromShippedImage();
  dac_init();
  InitializeConfig();
  EXPECT_TRUE(board().Lmx().Locked());
  // Reads the lock state back through the driver, bits 15 and 14 of register 74, in addition to
  // asking the model directly.
  EXPECT_EQ((pll_read(74) >> 14) & 3, 2);
  // The tolerance of 1e-6 MHz is 1 Hz.
  EXPECT_NEAR(board().Lmx().VcoMHz(), 10000, 1e-6);
  EXPECT_EQ(detect_EVM(), 1);
}

TEST_F(ConfigTest, WithoutBoardOnlyTheControlsChange) {
  closeUsb();
  // Clearing comes after closing, so nothing logged while the board was opened or closed can count
  // against the empty transfer log below.
  board().ClearLogs();
  ShowLog();
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 2.5);
  SetCtrlVal(panelMain, PANELMAIN_EXTERNAL_FS, 1);
  EXPECT_EQ(InitializeConfig(), 0);
  double big = 0;
  GetCtrlVal(panelMain, PANELMAIN_FREQ_BIG, &big);
  EXPECT_DOUBLE_EQ(big, 2.5);
  EXPECT_EQ(MainI(PANELMAIN_ALL_ENABLE), 0);
  EXPECT_TRUE(board().TransferLog().empty());
  EXPECT_FALSE(Log().empty());  // the bus layer's failure reports
}

// The three sequences that write the synthesizer from the panel (a bring-up, the EEPROM user
// area's load, the outputs coming back on) leave the chip holding the same fields for the same
// panel: each is a table of steps, and a step left out of one of them shows here.
struct ApplyPath {
  const char* name;
  void (*run)();
};

const ApplyPath kApplyPaths[] = {
    {"BringUp", [] { InitializeConfig(); }},
    {"UserAreaLoad", [] { updatePanels(panelMain); }},
    {"OutputsBackOn",
     [] {
       ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_ALL_ENABLE, 0), 0);
       WriteSynthesizerWhenOutputsOn();
       ASSERT_EQ(OperatorSetValue(panelMain, PANELMAIN_ALL_ENABLE, 1), 0);
     }},
};

class ApplyPathTest : public ConfigTest, public ::testing::WithParamInterface<ApplyPath> {};

TEST_P(ApplyPathTest, WritesTheSynthesizerFieldsThePanelHolds) {
  InitFromShippedImage();
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 5.5);
  SetCtrlVal(panelMain, PANELMAIN_B_DIVIDER, 2u);
  SetCtrlVal(panelMain, PANELMAIN_OUT_A_POWER, 3);
  SetCtrlVal(panelMain, PANELMAIN_OUT_B_POWER, 5);
  SetCtrlVal(panelMain, PANELMAIN_CLOCKOUT_MUTE, 0);
  GetParam().run();

  const sim::Lmx2820Model& lmx = board().Lmx();
  EXPECT_TRUE(lmx.Locked());
  EXPECT_NEAR(lmx.VcoMHz(), 11000, 1e-6);  // 5.5 GHz: the VCO divided by 2
  EXPECT_EQ((lmx.Reg(79) >> 1) & 7, 3);    // output A power
  EXPECT_EQ((lmx.Reg(80) >> 6) & 7, 5);    // output B power
  EXPECT_EQ((lmx.Reg(79) >> 8) & 1, 0);    // clock output on
  EXPECT_EQ((lmx.Reg(32) >> 9) & 7, 2);    // output B's divider code: clock/4 of 11 GHz
  EXPECT_NEAR(MainD(PANELMAIN_B_Freq), 1.375, 1e-12);
  EXPECT_EQ(Line(LINE_EN_2820), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, ApplyPathTest, ::testing::ValuesIn(kApplyPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
