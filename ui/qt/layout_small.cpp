// Placement of the help panel (client area 497 x 321: centred lines of text) and of the "More"
// panel (480 x 136: the staircase sweep on the left, the phase drift group on the right, the
// list mode's button below).
#include <iterator>

#include "panel/uir.h"
#include "ui/qt/view_internal.h"

namespace uiview {
namespace {

constexpr LabelSide A = LabelSide::Above, L = LabelSide::Left, R = LabelSide::Right,
                    N = LabelSide::None;
constexpr unsigned B = kLayoutBold, C = kLayoutCenter;

const CtrlLayout kHelpCtrls[] = {
    // name           left  top  width height label dig digW  pt  style
    {"TEXTMSG_10", 8, 16, 481, 20, N, 0, 0, 0, B | C},
    {"TEXTMSG_13", 8, 40, 481, 18, N, 0, 0, 0, C},
    {"TEXTMSG_VER", 8, 62, 481, 18, N, 0, 0, 0, C},
    {"TEXTMSG_16", 8, 104, 481, 18, N, 0, 0, 0, C},
    {"TEXTMSG_15", 8, 124, 481, 18, N, 0, 0, 0, C},
    {"TEXTMSG_2", 8, 160, 481, 18, N, 0, 0, 0, C},
    {"TEXTMSG_3", 8, 196, 481, 18, N, 0, 0, 0, C},
    {"USER_GUIDE", 198, 218, 100, 24, N},
    {"TEXTMSG_8", 8, 244, 481, 18, N, 0, 0, 0, B | C},
    {"TEXTMSG_9", 8, 264, 481, 18, N, 0, 0, 0, C},
    {"TEXTMSG_12", 8, 292, 481, 18, N, 0, 0, 0, C},
    {"QUITPANELHELP", 410, 290, 80, 24, N},
};

const CtrlLayout kMoreCtrls[] = {
    // name               left  top  width height label dig digW  pt  style
    // -- staircase sweep
    {"STAIRCASE_INTERVAL", 10, 37, 64, 22, A},
    {"TEXTMSG_9", 77, 40, 10, 18, N},
    {"END_FREQ", 94, 37, 80, 22, A},
    {"EXTRA_PRECISION", 184, 37, 84, 22, A},
    {"STAIRCASE_BUTTON", 10, 72, 80, 26, N},
    {"DOUBLER_USED", 96, 77, 16, 16, R},
    {"QUITPANELMORE", 184, 72, 84, 24, N},
    // -- the list mode
    {"LIST_OPEN", 10, 106, 80, 24, N},
    // -- phase drift
    {"DECORATION_7", 290, 2, 184, 102, N},
    {"TEXTMSG", 298, 3, 100, 15, N, 0, 0, 0, B},
    {"PRBS_DRIFT", 298, 37, 54, 22, A},
    {"DRIFT_TARGET", 360, 37, 80, 22, A},
    {"DRIFT_VALUE", 298, 78, 64, 22, A},
    {"DRIFT_STEPS", 372, 78, 60, 22, A},
};

}  // namespace

const PanelLayout kHelpLayout = {PANELHELP, kHelpCtrls, static_cast<int>(std::size(kHelpCtrls)),
                                 "QUITPANELHELP"};
const PanelLayout kMoreLayout = {PANELMORE, kMoreCtrls, static_cast<int>(std::size(kMoreCtrls)),
                                 "QUITPANELMORE"};

}  // namespace uiview
