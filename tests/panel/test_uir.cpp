// The panel resource as loaded: identifiers, kinds, data types, defaults, ranges, load-time
// state, arrays, timers and the menu bar.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel/uir.h"
#include "panel/uir_types.h"

namespace {

// Looks in the static table, not in a loaded panel. Both keys are needed because ids start again
// on each panel: id 8 is CMDEXIT on PANELMAIN, DAC_SETTING on PANELDEBUG and EXTRA_PRECISION on
// PANELMORE. Returns null when no row matches, so callers check before reading through the
// pointer.
const CtrlDef* FindDef(int panelResource, int id) {
  for (int i = 0; i < kNumCtrlDefs; ++i) {
    if (kCtrlDefs[i].panelResource == panelResource && kCtrlDefs[i].id == id) return &kCtrlDefs[i];
  }
  return nullptr;
}

// Gives each test its own freshly loaded set of the four panels, so a test may change values (the
// ring test does) without the next one seeing them.
class UirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Panels live in the model and not in this object, so any still loaded from elsewhere are
    // dropped before the load.
    DiscardAllPanels();
    for (int res : {PANELMAIN, PANELDEBUG, PANELHELP, PANELMORE}) {
      int h = LoadPanel(0, "main.uir", res);
      // A fatal failure here makes GoogleTest skip the test body, so the tests can take it that
      // H() returns a valid handle for each of the four resources. TearDown still runs.
      ASSERT_GT(h, 0);
      handle_[res] = h;
    }
  }
  void TearDown() override { DiscardAllPanels(); }
  // Maps a resource constant such as PANELMAIN to the handle that LoadPanel returned for it. The
  // model calls take the handle, the static tables the constant. A resource that SetUp did not
  // load would yield 0 and add an entry to the map.
  int H(int res) { return handle_[res]; }

  // Keyed by panel resource constant and filled by SetUp.
  std::map<int, int> handle_;
};

// One expected control. The fields that count depend on the kind and data type: rows without a
// value are checked for name and kind only, string rows for their type as well, and just Numeric
// and Slide rows for range, step and precision. Zeros in the other fields are fillers that the
// test does not read.
struct CtrlCase {
  int panel;
  int id;
  const char* name;
  Kind kind;
  int dataType;  // VAL_*; VAL_NO_TYPE for controls without a value
  // For a ring this is the value of the item selected at load, not its position: EXTRA_PRECISION
  // expects 1000000 while its index is 0.
  double dflt;   // numeric kinds
  // Held as doubles whatever the control's type, so that one field can carry an unlimited bound as
  // well as UPTIME's 4294967295, which a 32-bit int cannot hold.
  double min, max, step;
  int precision;
};

// A range end without a limit is expected to read back as exactly this value. Where HUGE_VAL is
// infinity, the equality checks still hold, as does the cast to float for TOOK.
constexpr double kNoLimit = HUGE_VAL;

// A selection, not the whole resource: PANELMAIN alone has ids 2 to 56. Ids are written as plain
// numbers here, so a row ties number and name together without relying on the generated constants.
const CtrlCase kCtrlCases[] = {
    {PANELMAIN, 2, "DATA_SELECT", Kind::Ring, VAL_INTEGER, 0, 0, 0, 0, 0},
    {PANELMAIN, 4, "DATA_AMPLITUDE_DEL", Kind::Slide, VAL_FLOAT, 2.9, 2.3, 3.14, 0.001, 3},
    {PANELMAIN, 7, "PHASE_SHIFT", Kind::Slide, VAL_FLOAT, 2.7, 0.3, 3.3, 0.001, 3},
    {PANELMAIN, 8, "CMDEXIT", Kind::Command, VAL_NO_TYPE, 0, 0, 0, 0, 0},
    {PANELMAIN, 9, "OUT_B_POWER", Kind::Slide, VAL_INTEGER, 7, 0, 7, 1, 0},
    {PANELMAIN, 11, "FREQUENCY", Kind::Slide, VAL_DOUBLE, 10, 0.05, 22.6, 0.1, 3},
    {PANELMAIN, 12, "FREQUENCY_STEP", Kind::Numeric, VAL_DOUBLE, 0.1, 0, kNoLimit, 1, 3},
    {PANELMAIN, 16, "FREQ_BIG", Kind::Numeric, VAL_DOUBLE, 0, -kNoLimit, kNoLimit, 1, 3},
    {PANELMAIN, 19, "FREQ_STEP_INCR", Kind::Numeric, VAL_SHORT_INTEGER, -3, -9, 3, 1, 0},
    {PANELMAIN, 22, "B_DIVIDER", Kind::Ring, VAL_UNSIGNED_INTEGER, 0, 0, 0, 0, 0},
    {PANELMAIN, 34, "TIMER", Kind::Timer, VAL_NO_TYPE, 0, 0, 0, 0, 0},
    {PANELMAIN, 36, "DIVIDER_4726", Kind::Numeric, VAL_INTEGER, 16, 0, 256, 1, 0},
    {PANELMAIN, 47, "CLOCKOUT_MUTE", Kind::Toggle, VAL_INTEGER, 1, 0, 0, 0, 0},
    {PANELMAIN, 53, "SERIAL_NUMBER", Kind::String, VAL_STRING, 0, 0, 0, 0, 0},
    {PANELMAIN, 54, "VER", Kind::TextMsg, VAL_STRING, 0, 0, 0, 0, 0},
    {PANELDEBUG, 5, "PLL", Kind::Latch, VAL_INTEGER, 1, 0, 0, 0, 0},
    {PANELDEBUG, 8, "DAC_SETTING", Kind::Numeric, VAL_INTEGER, 0, 0, 4095, 1, 0},
    {PANELDEBUG, 17, "BASE_FREQ", Kind::Slide, VAL_DOUBLE, 10, 0.05, 11.3, 0.01, 9},
    {PANELDEBUG, 18, "HEARTBEAT_LED", Kind::Led, VAL_INTEGER, 0, 0, 0, 0, 0},
    {PANELDEBUG, 28, "UPTIME", Kind::Numeric, VAL_UNSIGNED_INTEGER, 0, 0, 4294967295.0, 1, 0},
    {PANELDEBUG, 36, "TOOK", Kind::Numeric, VAL_FLOAT, 0, -kNoLimit, kNoLimit, 1, 3},
    {PANELDEBUG, 37, "DEBUG_MESSAGES", Kind::TextBox, VAL_STRING, 0, 0, 0, 0, 0},
    {PANELDEBUG, 38, "READ_DATA_BIN", Kind::Numeric, VAL_UNSIGNED_SHORT_INTEGER, 0, 0, 65535, 1, 0},
    {PANELDEBUG, 40, "READ_DATA_DEC", Kind::Numeric, VAL_UNSIGNED_SHORT_INTEGER, 0, 0, 65535, 1, 0},
    {PANELDEBUG, 43, "N_DIVIDER", Kind::Numeric, VAL_UNSIGNED_INTEGER, 0, 0, 524287, 1, 0},
    {PANELDEBUG, 45, "CHANGE_INCREMENT", Kind::Ring, VAL_INTEGER, 1, 0, 0, 0, 0},
    {PANELDEBUG, 47, "CHANNEL_DIVIDER_A", Kind::Ring, VAL_UNSIGNED_INTEGER, 0, 0, 0, 0, 0},
    {PANELDEBUG, 48, "F_VCO", Kind::Numeric, VAL_DOUBLE, 0, -kNoLimit, kNoLimit, 1, 9},
    {PANELDEBUG, 63, "PINS_COLLECTION", Kind::Ring, VAL_INTEGER, 0, 0, 0, 0, 0},
    {PANELDEBUG, 67, "TEXTMSG_6", Kind::TextMsg, VAL_STRING, 0, 0, 0, 0, 0},
    {PANELHELP, 10, "TEXTMSG_VER", Kind::TextMsg, VAL_STRING, 0, 0, 0, 0, 0},
    {PANELMORE, 4, "STAIRCASE_INTERVAL", Kind::Numeric, VAL_DOUBLE, 1, 0, kNoLimit, 0.1, 3},
    {PANELMORE, 5, "END_FREQ", Kind::Numeric, VAL_DOUBLE, 15, 0.05, 22.6, 1, 3},
    {PANELMORE, 8, "EXTRA_PRECISION", Kind::Ring, VAL_INTEGER, 1000000, 0, 0, 0, 0},
    {PANELMORE, 12, "DRIFT_VALUE", Kind::Numeric, VAL_FLOAT, 0.01, 0.01, 1, 0.01, 2},
    {PANELMORE, 13, "DRIFT_STEPS", Kind::Numeric, VAL_INTEGER, 1, 1, 100, 1, 0},
};

// Compares each row first with the static definition and then with the loaded panel, so an error
// in the table can be told from one in loading or reading. The checks narrow as they go: each
// continue leaves a row once its remaining fields have no meaning.
TEST_F(UirTest, ControlsMatchTheirDefinition) {
  for (const CtrlCase& tc : kCtrlCases) {
    SCOPED_TRACE(tc.name);
    const CtrlDef* d = FindDef(tc.panel, tc.id);
    // Stops the whole test, not just this row, since the next lines read through the pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->constName, tc.name);
    EXPECT_EQ(d->kind, tc.kind);
    int h = H(tc.panel);

    int type = -1;
    int rc = GetCtrlAttribute(h, tc.id, ATTR_DATA_TYPE, &type);
    // Command buttons and timers: the model must refuse both the type query and the value read
    // with a negative code, rather than answer with some default.
    if (tc.dataType == VAL_NO_TYPE) {
      EXPECT_LT(rc, 0);
      double v;
      EXPECT_LT(GetCtrlVal(h, tc.id, &v), 0);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(type, tc.dataType);
    // String rows have no numeric default to compare. Id 63 occurs in the table only as
    // PINS_COLLECTION, whose kind and type are checked but not its value. A new row with id 63 on
    // another panel would be skipped here too.
    if (tc.dataType == VAL_STRING || tc.id == 63) continue;

    // The default read through a double, and once more through the control's own type.
    double v = -1;
    ASSERT_EQ(GetCtrlVal(h, tc.id, &v), 0);
    // A float control cannot hold 2.9 exactly, so reading it through a double gives the nearest
    // float widened, about 2.9000001, and not the double 2.9. The expected value therefore takes
    // the same route through float before the exact comparison.
    if (tc.dataType == VAL_FLOAT) {
      float f = 0;
      ASSERT_EQ(GetCtrlVal(h, tc.id, &f), 0);
      EXPECT_EQ(f, static_cast<float>(tc.dflt));
      EXPECT_EQ(v, static_cast<double>(static_cast<float>(tc.dflt)));
    } else {
      EXPECT_EQ(v, tc.dflt);
    }
    // Toggles, rings, LEDs and latches leave here, as their rows carry no range.
    if (tc.kind != Kind::Numeric && tc.kind != Kind::Slide) continue;
    double min, max, step;
    int precision;
    ASSERT_EQ(GetCtrlAttribute(h, tc.id, ATTR_MIN_VALUE, &min), 0);
    ASSERT_EQ(GetCtrlAttribute(h, tc.id, ATTR_MAX_VALUE, &max), 0);
    ASSERT_EQ(GetCtrlAttribute(h, tc.id, ATTR_INCR_VALUE, &step), 0);
    ASSERT_EQ(GetCtrlAttribute(h, tc.id, ATTR_PRECISION, &precision), 0);
    // Bounds of float controls are compared as floats with GoogleTest's tolerance of a few units
    // in the last place, so it does not matter whether the model keeps 3.14 as a float or a
    // double. Other types must match exactly.
    if (tc.dataType == VAL_FLOAT) {
      EXPECT_FLOAT_EQ(static_cast<float>(min), static_cast<float>(tc.min));
      EXPECT_FLOAT_EQ(static_cast<float>(max), static_cast<float>(tc.max));
    } else {
      EXPECT_EQ(min, tc.min);
      EXPECT_EQ(max, tc.max);
    }
    EXPECT_DOUBLE_EQ(step, tc.step);
    EXPECT_EQ(precision, tc.precision);
  }
}

// Repeats the numbers literally, so a renumbering fails here even if the constants and the table
// move together. With the row {PANELMAIN, 11, "FREQUENCY"} above, it ties the constant to the
// control. The UirTable tests read constants and static tables only and load no panel. They need a
// suite name of their own because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(UirTable, IdentifierConstantsNameTheirControls) {
  EXPECT_EQ(PANELMAIN_FREQUENCY, 11);
  EXPECT_EQ(PANELMAIN_VER, 54);
  EXPECT_EQ(PANELDEBUG_PINS_COLLECTION, 63);
  EXPECT_EQ(PANELDEBUG_DEBUG_MESSAGES, 37);
  EXPECT_EQ(PANELMAIN, 3);
  EXPECT_EQ(PANELDEBUG, 1);
  EXPECT_EQ(PANELHELP, 2);
  EXPECT_EQ(PANELMORE, 4);
  EXPECT_EQ(CLK_IN, 1);
  EXPECT_EQ(CLK_OUT, 2);
  EXPECT_EQ(CTRLARRAY, 3);
}

// Unique ids, a smallest id of 2, a largest of last and a count of last - 1 together leave no room
// for a gap. PANELHELP, for example, must have exactly 12 controls, numbered 2 to 13. Adding a
// control means raising its panel's last id here.
TEST(UirTable, IdentifiersAreDenseAndNamesUniquePerPanel) {
  const std::map<int, int> lastId = {
      {PANELMAIN, 56}, {PANELDEBUG, 69}, {PANELHELP, 13}, {PANELMORE, 17}};
  // A fifth panel would otherwise go unchecked, as the loop visits only the panels in lastId.
  ASSERT_EQ(kNumPanelDefs, 4);
  for (const auto& [panel, last] : lastId) {
    SCOPED_TRACE(panel);
    std::set<int> ids;
    std::set<std::string> names;
    for (int i = 0; i < kNumCtrlDefs; ++i) {
      if (kCtrlDefs[i].panelResource != panel) continue;
      // insert() reports false in second when the id is already there, so a duplicate is named at
      // once and not only noticed later through the count.
      EXPECT_TRUE(ids.insert(kCtrlDefs[i].id).second) << kCtrlDefs[i].constName;
      EXPECT_TRUE(names.insert(kCtrlDefs[i].constName).second) << kCtrlDefs[i].constName;
    }
    // begin() and rbegin() must not be dereferenced on an empty set.
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(*ids.begin(), 2);
    EXPECT_EQ(*ids.rbegin(), last);
    EXPECT_EQ(static_cast<int>(ids.size()), last - 1);
  }
}

// Collects what the loaded panels report and compares whole sets, so a control wrongly hidden
// fails the test just as one wrongly shown does. WR_RB_DATA belongs to both sets: the two states
// are independent.
TEST_F(UirTest, LoadTimeHiddenAndDimmedControls) {
  const std::set<std::string> hidden = {
      "PANELMAIN.CMDEXIT",       "PANELMAIN.TEXTMSG_TICK15", "PANELDEBUG.QUITPANELDEBUG",
      "PANELDEBUG.WR_RB_DATA",   "PANELDEBUG.PROG_USB",      "PANELDEBUG.FIX_REVISION",
      "PANELMORE.QUITPANELMORE", "PANELHELP.QUITPANELHELP",  "PANELMAIN.T_NO_BOARD"};
  // Names carry their panel as a prefix because they are unique only within one panel.
  const std::set<std::string> dimmed = {"PANELMAIN.COMMANDBUTTON_DIVIDER", "PANELDEBUG.SDO",
                                        "PANELDEBUG.WR_RB_DATA"};
  const std::map<int, std::string> panelName = {{PANELMAIN, "PANELMAIN"},
                                                {PANELDEBUG, "PANELDEBUG"},
                                                {PANELHELP, "PANELHELP"},
                                                {PANELMORE, "PANELMORE"}};
  std::set<std::string> seenHidden, seenDimmed;
  for (int i = 0; i < kNumCtrlDefs; ++i) {
    const CtrlDef& d = kCtrlDefs[i];
    if (d.kind == Kind::Timer) continue;  // invisible by nature
    std::string name = panelName.at(d.panelResource) + "." + d.constName;
    int visible = -1, dim = -1;
    ASSERT_EQ(GetCtrlAttribute(H(d.panelResource), d.id, ATTR_VISIBLE, &visible), 0) << name;
    ASSERT_EQ(GetCtrlAttribute(H(d.panelResource), d.id, ATTR_DIMMED, &dim), 0) << name;
    if (!visible) seenHidden.insert(name);
    if (dim) seenDimmed.insert(name);
  }
  EXPECT_EQ(seenHidden, hidden);
  EXPECT_EQ(seenDimmed, dimmed);
}

// Picks items as an operator would and checks that label, position and value stay three separate
// things. "Setting" stands at index 14 with value -1, and "1 kHz" at index 1 with value 1000.
TEST_F(UirTest, RingValueIsTheItemValueNotItsPosition) {
  struct RingCase {
    int panel, control, index;
    const char* label;
    int value;
  } const cases[] = {
      {PANELDEBUG, PANELDEBUG_CHANNEL_DIVIDER_A, 2, "8", 2},
      {PANELDEBUG, PANELDEBUG_CHANNEL_DIVIDER_B, 6, "128", 6},
      {PANELDEBUG, PANELDEBUG_CHANGE_INCREMENT, 14, "Setting", -1},
      {PANELDEBUG, PANELDEBUG_CHANGE_INCREMENT, 11, "10", 10},
      {PANELMORE, PANELMORE_EXTRA_PRECISION, 1, "1 kHz", 1000},
      {PANELMAIN, PANELMAIN_B_DIVIDER, 6, "clock/64", 6},
      {PANELMAIN, PANELMAIN_DATA_SELECT, 1, "PRBS15", 1},
  };
  // Every ring starts at its first item; EXTRA_PRECISION's first item is 1 MHz.
  int index = -1, value = 0;
  // Has to come before the loop, which moves this ring to index 1.
  ASSERT_EQ(GetCtrlIndex(H(PANELMORE), PANELMORE_EXTRA_PRECISION, &index), 0);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(GetCtrlVal(H(PANELMORE), PANELMORE_EXTRA_PRECISION, &value), 0);
  EXPECT_EQ(value, 1000000);
  for (const RingCase& tc : cases) {
    SCOPED_TRACE(tc.label);
    int h = H(tc.panel);
    std::string label;
    ASSERT_EQ(GetLabelFromIndex(h, tc.control, tc.index, &label), 0);
    EXPECT_EQ(label, tc.label);
    ASSERT_EQ(OperatorSelectIndex(h, tc.control, tc.index), 0);
    // The start value must differ from every expected one, so that a call that writes nothing is
    // noticed. -1 would not do, being the value of "Setting".
    int got = 12345, pos = -1;
    ASSERT_EQ(GetCtrlVal(h, tc.control, &got), 0);
    EXPECT_EQ(got, tc.value);
    ASSERT_EQ(GetCtrlIndex(h, tc.control, &pos), 0);
    EXPECT_EQ(pos, tc.index);
  }
  int count = -1;
  ASSERT_EQ(GetNumListItems(H(PANELDEBUG), PANELDEBUG_CHANGE_INCREMENT, &count), 0);
  // Fifteen items make index 14, used above, the last one.
  EXPECT_EQ(count, 15);
}

// Order matters as well as membership, since members are fetched by position. CTRLARRAY checks
// that an array without members still gets a valid handle and a count of 0.
TEST_F(UirTest, ControlArraysHoldTheirMembersInOrder) {
  struct ArrayCase {
    int panel, array;
    std::vector<int> members;
  } const cases[] = {
      {PANELMAIN,
       CLK_IN,
       {PANELMAIN_OUT_A_POWER, PANELMAIN_FREQUENCY, PANELMAIN_FREQUENCY_STEP,
        PANELMAIN_TEXTMSG_TICK15, PANELMAIN_FREQ_BIG, PANELMAIN_TEXT_FREQ_BIG_GHZ,
        PANELMAIN_FREQ_STEP_INCR, PANELMAIN_TXTMSG_GHZ, PANELMAIN_TXTMESSA_11,
        PANELMAIN_TXTMESSA_16, PANELMAIN_DECORATION_4, PANELMAIN_TXTMESSA_17}},
      {PANELMAIN,
       CLK_OUT,
       {PANELMAIN_OUT_B_POWER, PANELMAIN_TXTMESSA_12, PANELMAIN_B_DIVIDER, PANELMAIN_B_Freq,
        PANELMAIN_TXTMESSA_13, PANELMAIN_TXTMESSA_14, PANELMAIN_DECORATION}},
      {PANELDEBUG, CTRLARRAY, {}},
  };
  for (const ArrayCase& tc : cases) {
    SCOPED_TRACE(tc.array);
    // Array resource ids are turned into a handle through the panel's own handle, and the item
    // calls below take only that array handle.
    int array = GetCtrlArrayFromResourceID(H(tc.panel), tc.array);
    ASSERT_GT(array, 0);
    int count = -1;
    ASSERT_EQ(GetNumCtrlArrayItems(array, &count), 0);
    // Fatal because the loop uses count to index tc.members.
    ASSERT_EQ(count, static_cast<int>(tc.members.size()));
    for (int i = 0; i < count; ++i) {
      int panel = 0, control = 0;
      ASSERT_EQ(GetCtrlArrayItem(array, i, &panel, &control), 0);
      // Members come back with the handle of the loaded panel, not the resource constant.
      EXPECT_EQ(panel, H(tc.panel));
      EXPECT_EQ(control, tc.members[i]);
    }
  }
  // An array belongs to one panel.
  EXPECT_LT(GetCtrlArrayFromResourceID(H(PANELDEBUG), CLK_IN), 0);
}

// The two timers on PANELMORE load disabled. FireTimer does nothing for such a timer until
// ATTR_ENABLED is set, so a change in this state decides whether it ticks right after loading.
TEST_F(UirTest, TimersHaveTheirIntervalAndLoadState) {
  struct TimerCase {
    int panel, control;
    double interval;
    int enabled;
  } const cases[] = {
      {PANELMAIN, PANELMAIN_TIMER, 0.5, 1},
      {PANELDEBUG, PANELDEBUG_TIMER_DEBUG, 0.5, 1},
      {PANELMORE, PANELMORE_STAIRCASE_TIMER, 1.0, 0},
      {PANELMORE, PANELMORE_LIST_TIMER, 1.0, 0},
  };
  for (const TimerCase& tc : cases) {
    double interval = 0;
    int enabled = -1;
    ASSERT_EQ(GetCtrlAttribute(H(tc.panel), tc.control, ATTR_INTERVAL, &interval), 0);
    ASSERT_EQ(GetCtrlAttribute(H(tc.panel), tc.control, ATTR_ENABLED, &enabled), 0);
    EXPECT_EQ(interval, tc.interval);
    EXPECT_EQ(enabled, tc.enabled);
  }
}

// Rows are compared by position, so the order of the table is fixed too. An entry's parent is the
// bar for a top-level menu and the menu's id for an item. "More" and "Help" sit directly on the
// bar and carry a callback themselves.
TEST(UirTable, MenuBarOfTheMainPanel) {
  struct MenuRow {
    int id, parent;
    const char* text;
    const char* callback;
  } const rows[] = {
      {MENUBAR_MENU1, MENUBAR, "File", ""},
      {MENUBAR_MENU1_OPEN, MENUBAR_MENU1, "Open configuration", "FileOpen"},
      {MENUBAR_MENU1_SAVE, MENUBAR_MENU1, "Save  Configuration", "FileSaveAs"},
      {MENUBAR_MENU1_EXPORT_HISTORY, MENUBAR_MENU1, "Export History as CSV...", "ExportHistoryCsv"},
      {MENUBAR_MENU1_EXPORT_PLOTS, MENUBAR_MENU1, "Export History Plots as PNG...",
       "ExportHistoryPng"},
      {MENUBAR_MENU1_QUIT, MENUBAR_MENU1, "Quit Without Saving setup.cfg", "file_quit"},
      {MENUBAR_MENU1_Exit, MENUBAR_MENU1, "Exit", "file_exit"},
      {MENUBAR_EEPROM, MENUBAR, "EEPROM", ""},
      {MENUBAR_EEPROM_readEEPROM, MENUBAR_EEPROM, "Load User Area", "readUserEEPROM"},
      {MENUBAR_EEPROM_saveEEPROM, MENUBAR_EEPROM, "Save User Area", "writeUserEEPROM"},
      {MENUBAR_EEPROM_repairEEPROM, MENUBAR_EEPROM, "Repair EEPROM", "repairUserEEPROM"},
      {MENUBAR_VIEW, MENUBAR, "View", ""},
      {MENUBAR_VIEW_HISTORY_WINDOW, MENUBAR_VIEW, "History (Ctrl+H)", "open_history_menu"},
      {MENUBAR_VIEW_LIST_WINDOW, MENUBAR_VIEW, "List mode", "open_list_menu"},
      {MENUBAR_MENU1_2, MENUBAR, "More", "open_more_panel_menu"},
      {MENUBAR_MENU_HELP, MENUBAR, "Help", "open_help_panel"},
  };
  // With 16 rows the table must hold 17 entries. Being fatal, this also keeps kMenuDefs[i + 1]
  // within the table.
  ASSERT_EQ(kNumMenuDefs, static_cast<int>(std::size(rows)) + 1);  // and the bar
  EXPECT_EQ(kMenuDefs[0].id, MENUBAR);
  EXPECT_EQ(kMenuDefs[0].panelResource, PANELMAIN);
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Shifted by one because entry 0 is the bar itself: rows[0], "File", is compared with
    // kMenuDefs[1].
    const MenuDef& m = kMenuDefs[i + 1];
    SCOPED_TRACE(rows[i].text);
    EXPECT_EQ(m.id, rows[i].id);
    EXPECT_EQ(m.parent, rows[i].parent);
    // Compares the characters, not the pointers, and spacing counts: "Save  Configuration" has two
    // spaces.
    EXPECT_STREQ(m.text, rows[i].text);
    EXPECT_STREQ(m.callback, rows[i].callback);
  }
}

}  // namespace
