// Placement of the main panel's controls (client area 837 x 291 below the menu bar): the clock
// input and output groups across the top, the data outputs, pattern and trigger groups below
// them, and a status line at the bottom.
//
// The frequency slide's digital display and its "GHz" label sit where the resolution setting
// moves them at run time (display from 446 or 454, label at 514 or 510).
#include <iterator>

#include "panel/uir.h"
#include "ui/qt/view_internal.h"

namespace uiview {
namespace {

constexpr LabelSide A = LabelSide::Above, L = LabelSide::Left, R = LabelSide::Right,
                    N = LabelSide::None;
constexpr unsigned B = kLayoutBold, D = kLayoutNoArrows, Rd = kLayoutReadout;

const CtrlLayout kCtrls[] = {
    // name                  left  top  width height label dig  digW  pt  style
    // -- clock in (array CLK_IN)
    {"DECORATION_4", 6, 6, 550, 140, N},
    {"TXTMESSA_16", 14, 10, 120, 16, N, 0, 0, 0, B},
    {"FREQUENCY", 92, 30, 346, 28, L, 454, 56},
    {"TXTMSG_GHZ", 510, 35, 34, 18, N},
    {"TEXTMSG_TICK15", 262, 18, 8, 12, N},
    {"FREQUENCY_STEP", 92, 70, 90, 24, L},
    {"TXTMESSA_11", 186, 73, 30, 18, N},
    {"FREQ_STEP_INCR", 220, 70, 50, 24, N},
    {"OUT_A_POWER", 372, 70, 100, 24, L, 476, 40},
    {"TXTMESSA_17", 14, 114, 112, 16, N},
    {"FREQ_BIG", 132, 104, 170, 36, N, 0, 0, 24, B | D},
    {"TEXT_FREQ_BIG_GHZ", 306, 114, 40, 20, N, 0, 0, 16},
    {"TXTMESSA_15", 384, 114, 84, 16, N},
    {"EXTERNAL_FS", 470, 110, 78, 24, N},
    // -- clock out (array CLK_OUT)
    {"DECORATION", 562, 6, 269, 140, N},
    {"TXTMESSA_14", 570, 10, 100, 16, N, 0, 0, 0, B},
    {"CLOCKOUT_MUTE", 760, 8, 62, 22, N},
    {"OUT_B_POWER", 662, 40, 110, 24, L, 776, 40},
    {"B_DIVIDER", 662, 74, 120, 24, L},
    {"TXTMESSA_13", 570, 113, 86, 16, N},
    {"B_Freq", 662, 108, 110, 26, N, 0, 0, 0, D},
    {"TXTMESSA_12", 776, 112, 30, 18, N},
    // -- data outputs
    {"DECORATION_2", 6, 152, 464, 102, N},
    {"PHASE_SHIFT", 128, 158, 180, 22, L, 312, 60},
    {"TEXT_MV", 375, 160, 14, 18, N},
    {"DATA_AMPLITUDE", 128, 182, 180, 22, L, 312, 60},
    {"TEXT_MV_2", 375, 184, 14, 18, N},
    {"PHASE_SHIFT_DEL", 128, 206, 180, 22, L, 312, 60},
    {"TEXT_MV_3", 375, 208, 14, 18, N},
    {"DATA_AMPLITUDE_DEL", 128, 230, 180, 22, L, 312, 60},
    {"TEXT_MV_4", 375, 232, 14, 18, N},
    {"VERNIER", 394, 158, 72, 22, N},
    {"HISTORY", 394, 230, 72, 22, N},
    // -- pattern generator
    {"DECORATION_3", 476, 152, 170, 102, N},
    {"TXTMESSA_19", 484, 158, 60, 16, N, 0, 0, 0, B},
    {"ALL_ENABLE", 578, 156, 60, 22, N},
    {"DATA_SELECT", 540, 188, 98, 24, L},
    {"COMMANDBUTTON", 540, 222, 98, 24, N},
    // -- trigger: rate divider
    {"DECORATION_5", 652, 152, 179, 102, N},
    {"TXTMESSA_18", 660, 158, 80, 16, N, 0, 0, 0, B},
    {"DIVIDER_4726", 720, 180, 60, 24, L},
    {"COMMANDBUTTON_DIVIDER", 786, 180, 38, 24, N},
    {"eye_out", 660, 208, 164, 20, N},
    {"prbs7_out", 660, 230, 164, 20, N},
    // -- status line
    {"DECORATION_6", 6, 260, 825, 28, N},
    {"USB_ALIVE", 12, 266, 16, 16, R},
    {"T_PLEASE_WAIT", 196, 266, 74, 16, N},
    {"SERIAL_NUMBER", 298, 263, 52, 22, L, 0, 0, 0, Rd},
    {"SETUP_LOADED", 556, 263, 116, 22, L, 0, 0, 0, Rd},
    {"VER", 676, 266, 54, 16, N},
    {"DEBUG", 732, 263, 52, 22, N},
    {"HELP_BUTTON_F1", 788, 263, 42, 22, N},
    {"CMDEXIT", 732, 263, 52, 22, N},
    // -- below the status line, while no board is found (the panel grows to show it)
    {"T_NO_BOARD", 10, 294, 817, 64, N, 0, 0, 12},
};

}  // namespace

const PanelLayout kMainLayout = {PANELMAIN, kCtrls, static_cast<int>(std::size(kCtrls)), "CMDEXIT"};

}  // namespace uiview
