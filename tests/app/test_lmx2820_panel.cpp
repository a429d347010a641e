// The debug panel's synthesizer register buttons on the simulated board: READ shows the
// selected register three ways, WRITE parses the typed hexadecimal number and logs it.
#include <string>

#include "support/board_fixture.h"

namespace {

class LmxTest : public BoardTest {};

TEST_F(LmxTest, ReadButtonShowsTheValueThreeWays) {
  OpenBoard();
  // 0x87A5 has its top bit set (34725 unsigned), so a signed 16-bit conversion on the way to the
  // display would show up as a negative number.
  board().Lmx().SetReg(42, 0x87A5);
  SetCtrlVal(panelDebug, PANELDEBUG_REG_SELECT, 42u);
  EXPECT_EQ(CB_PLL_RD(panelDebug, PANELDEBUG_READ, EVENT_COMMIT, nullptr, 0, 0), 0);
  std::string text;
  GetCtrlVal(panelDebug, PANELDEBUG_READ_DATA, &text);
  unsigned short dec = 0, bin = 0;
  GetCtrlVal(panelDebug, PANELDEBUG_READ_DATA_DEC, &dec);
  GetCtrlVal(panelDebug, PANELDEBUG_READ_DATA_BIN, &bin);
  EXPECT_EQ(text, "0x87a5");
  EXPECT_EQ(dec, 0x87A5);
  EXPECT_EQ(bin, 0x87A5);

  // Only the commit reads.
  board().ClearLogs();
  // Ignored events return 0 as well, so the empty transfer log is what proves that neither button
  // touched the bus.
  EXPECT_EQ(CB_PLL_RD(panelDebug, PANELDEBUG_READ, EVENT_VAL_CHANGED, nullptr, 0, 0), 0);
  EXPECT_EQ(CB_PLL_WR(panelDebug, PANELDEBUG_WRITE, EVENT_VAL_CHANGED, nullptr, 0, 0), 0);
  EXPECT_TRUE(board().TransferLog().empty());
}

struct WriteButtonCase {
  const char* text;
  // An int, so that -1 stays distinct from every 16-bit register value, 0xFFFF included.
  int written;  // -1: nothing written
  const char* log;
};

TEST_F(LmxTest, WriteButtonParsesHex) {
  OpenBoard();
  // The first log line repeats the typed text unchanged, the second gives the parsed value: "
  // ABCD rest" skips the blanks, stops at the space and yields abcd.
  const WriteButtonCase cases[] = {
      {"1f2", 0x01F2, "LMX2820_Wdata_hex_input: 1f2\nWdata: 1f2\n"},
      {"0x6470", 0x6470, "LMX2820_Wdata_hex_input: 0x6470\nWdata: 6470\n"},
      {"  ABCD rest", 0xABCD, "LMX2820_Wdata_hex_input:   ABCD rest\nWdata: abcd\n"},
      {"zz", -1,
       "LMX2820_Wdata_hex_input: zz\nNo hexadecimal number in Write Data; nothing written\n"},
      {"", -1, "LMX2820_Wdata_hex_input: \nNo hexadecimal number in Write Data; nothing written\n"},
  };
  SetCtrlVal(panelDebug, PANELDEBUG_REG_SELECT, 36u);
  // The log keeps only what is written while the debug panel is shown.
  ShowLog();
  for (const WriteButtonCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Register and readback field are reset for each case, so a result left by the previous one
    // cannot pass.
    board().Lmx().SetReg(36, 0x0028);
    SetCtrlVal(panelDebug, PANELDEBUG_WRITE_DATA, c.text);
    SetCtrlVal(panelDebug, PANELDEBUG_WR_RB_DATA, "");
    // The panel's log grows across the cases; its earlier length marks where this case's lines
    // begin.
    const std::string before = Log();
    board().ClearLogs();
    EXPECT_EQ(CB_PLL_WR(panelDebug, PANELDEBUG_WRITE, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(Log().substr(before.size()), c.log);
    std::string readback;
    GetCtrlVal(panelDebug, PANELDEBUG_WR_RB_DATA, &readback);
    if (c.written < 0) {
      EXPECT_TRUE(board().TransferLog().empty());
      EXPECT_EQ(board().Lmx().Reg(36), 0x0028);
      EXPECT_EQ(readback, "");
    } else {
      EXPECT_EQ(board().Lmx().Reg(36), c.written);
      EXPECT_EQ(readback, "0");
    }
  }
}

}  // namespace
