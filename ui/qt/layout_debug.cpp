// Placement of the debug panel's controls (client area 632 x 700): synthesizer parameters and
// register access on the left, test routines, polling and the raw DAC on the right, the bus
// lines across the panel, and the message log filling the bottom.
//
// The pin legend is read from the right: its last character stands over bit 0, the last digit
// of the pin text (which ends in a blank), so it sits one character left of the text.
#include <iterator>

#include "panel/uir.h"
#include "ui/qt/view_internal.h"

namespace uiview {
namespace {

constexpr LabelSide A = LabelSide::Above, L = LabelSide::Left, R = LabelSide::Right,
                    N = LabelSide::None;
constexpr unsigned B = kLayoutBold, M = kLayoutMono, D = kLayoutNoArrows, Rd = kLayoutReadout;

const CtrlLayout kCtrls[] = {
    // name                  left  top  width height label dig  digW  pt  style
    // -- synthesizer
    {"DECORATION_4", 6, 6, 400, 214, N},
    {"BASE_FREQ", 14, 26, 196, 24, A, 214, 112},
    {"TXTMESSA_9", 330, 30, 30, 18, N},
    {"BAND", 14, 78, 90, 22, A, 0, 0, 0, Rd},
    {"N_DIVIDER", 110, 78, 80, 22, A},
    {"N_FRAC_NUMERATOR", 196, 78, 96, 22, A},
    {"N_FRAC_DENOMINATOR", 298, 78, 100, 22, A},
    {"CHANNEL_DIVIDER_A", 14, 124, 90, 22, A},
    {"CHANNEL_DIVIDER_B", 110, 124, 90, 22, A},
    {"F_VCO", 242, 124, 156, 22, L, 0, 0, 0, D},
    {"TOOK", 50, 158, 70, 22, L, 0, 0, 0, D},
    {"TEXTMSG", 124, 161, 10, 18, N},
    {"LOCK", 160, 161, 16, 16, R},
    {"POWERDOWN", 14, 188, 150, 24, N},
    {"RESET", 170, 188, 120, 24, N},
    // -- test routines
    {"DECORATION_3", 412, 6, 214, 132, N},
    {"TEXTMSG_6", 420, 10, 120, 16, N, 0, 0, 0, B},
    {"PLL", 420, 30, 98, 22, N},
    {"SHOW_DRIVER_VER", 522, 30, 98, 22, N},
    {"SWITCHES", 420, 56, 98, 22, N},
    {"RATE_DIV_DUMP", 522, 56, 98, 22, N},
    {"PROG_USB", 420, 82, 98, 22, N},
    {"FIX_REVISION", 522, 82, 98, 22, N},
    {"DEBUG_BUTTON", 420, 108, 200, 24, N},
    // -- polling
    {"DEBUG_NOREGS", 412, 146, 104, 22, N},
    {"DEBUG_NOREADS", 522, 146, 104, 22, N},
    {"HEARTBEAT_LED", 416, 175, 16, 16, R},
    {"UPTIME", 540, 172, 86, 22, L},
    {"TEMP_SENSOR", 496, 214, 130, 22, A, 0, 0, 0, Rd},
    // -- register access
    {"DECORATION_5", 6, 226, 400, 156, N},
    {"TEXTMSG_3", 14, 230, 120, 16, N, 0, 0, 0, B},
    {"IMAGE_EXPORT", 214, 229, 90, 22, N},
    {"IMAGE_IMPORT", 308, 229, 92, 22, N},
    {"TEXTMSG_4", 14, 268, 10, 18, N},
    {"REG_SELECT", 26, 266, 60, 22, A},
    {"REG_HEX", 150, 266, 56, 22, A, 0, 0, 0, Rd},
    {"WRITE", 214, 265, 60, 24, N},
    {"READ", 280, 265, 60, 24, N},
    {"WRITE_DATA", 14, 312, 90, 22, A},
    {"READ_DATA", 110, 312, 90, 22, A, 0, 0, 0, Rd},
    {"READ_DATA_DEC", 206, 312, 70, 22, A, 0, 0, 0, Rd},
    {"WR_RB_DATA", 282, 312, 110, 22, A, 0, 0, 0, Rd},
    {"TEXTMSG_5", 14, 345, 26, 18, N},
    {"READ_DATA_BIN", 44, 342, 160, 22, N, 0, 0, 0, M | Rd},
    {"TEXTMSG_2", 48, 364, 140, 14, N, 0, 0, 0, M},
    {"R0", 270, 342, 66, 22, L, 0, 0, 0, Rd},
    {"TXTMESSA_10", 340, 345, 56, 18, N},
    // -- raw DAC
    {"DECORATION", 412, 244, 214, 138, N},
    {"DAC_SEL", 470, 256, 50, 22, L},
    {"DAC_SETTING", 470, 288, 70, 22, L},
    {"CHANGE_INCREMENT", 546, 288, 72, 22, N},
    // -- bus lines
    {"DECORATION_2", 6, 388, 620, 92, N},
    {"SCK", 14, 396, 72, 22, N},
    {"SDI", 90, 396, 72, 22, N},
    {"SDO", 166, 396, 72, 22, N},
    {"CS_DIV", 242, 396, 72, 22, N},
    {"CS_DAC", 318, 396, 72, 22, N},
    {"CS_SW", 394, 396, 72, 22, N},
    {"LEVEL_CONVERTER_EN", 470, 396, 72, 22, N},
    {"LEVEL_CONVERTOR_DIR", 546, 396, 72, 22, N},
    {"TEXTMSG_7", 80, 425, 176, 16, N, 0, 0, 0, M},
    {"FTDI_PINS", 84, 444, 176, 24, L, 0, 0, 0, M | Rd},
    {"READ_FTDI_PINS", 266, 444, 56, 24, N},
    {"PINS_COLLECTION", 370, 444, 120, 24, L},
    {"Toggle", 496, 444, 80, 24, N},
    // -- message log
    {"DEBUG_MESSAGES", 6, 504, 620, 190, A},
    {"QUITPANELDEBUG", 540, 476, 80, 22, N},
};

}  // namespace

const PanelLayout kDebugLayout = {PANELDEBUG, kCtrls, static_cast<int>(std::size(kCtrls)),
                                  "QUITPANELDEBUG"};

}  // namespace uiview
