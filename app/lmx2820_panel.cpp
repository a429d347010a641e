// The synthesizer register read and write buttons of the debug panel.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/debug_panel.h"
#include "core/log.h"
#include "panel/panel.h"
#include "panel/uir.h"
#include "spi/lmx2820.h"

int CB_PLL_RD(int panel, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
  if (event != EVENT_COMMIT) return 0;
  unsigned reg = 0;
  GetCtrlVal(panel, PANELDEBUG_REG_SELECT, &reg);
  const int value = pll_read(static_cast<int>(reg)) & 0xFFFF;
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  SetCtrlVal(panel, PANELDEBUG_READ_DATA, text);
  SetCtrlVal(panel, PANELDEBUG_READ_DATA_DEC, static_cast<unsigned short>(value));
  SetCtrlVal(panel, PANELDEBUG_READ_DATA_BIN, static_cast<unsigned short>(value));
  return 0;
}

int CB_PLL_WR(int panel, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
  if (event != EVENT_COMMIT) return 0;
  unsigned reg = 0;
  GetCtrlVal(panel, PANELDEBUG_REG_SELECT, &reg);
  std::string text;
  GetCtrlVal(panel, PANELDEBUG_WRITE_DATA, &text);
  DbugPrintf("LMX2820_Wdata_hex_input: %s\n", text.c_str());

  // Read as "%x" would (white space, sign, optional 0x), but without scanf's undefined
  // behaviour on numbers too large for the type.
  const char* start = text.c_str();
  char* end = nullptr;
  const unsigned wdata = static_cast<unsigned>(std::strtoul(start, &end, 16));
  if (end == start) {
    // Writing 0 (or anything) for text that holds no number would change the chip silently.
    DbugPrintf("No hexadecimal number in Write Data; nothing written\n");
    return 0;
  }
  DbugPrintf("Wdata: %x\n", wdata);
  char result[16];
  std::snprintf(result, sizeof result, "%x", pll_write(static_cast<int>(reg), wdata));
  SetCtrlVal(panel, PANELDEBUG_WR_RB_DATA, result);
  return 0;
}
