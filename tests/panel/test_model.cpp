// The panel model's values, rings, text boxes, attributes and panels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "panel/panel.h"
#include "panel/uir.h"
#include "test_model_fixture.h"

namespace {

// SetCtrlVal keeps numeric values within the range and converts like a C cast.
TEST_F(ModelTest, SetCtrlValClampsAndConvertsToTheControlType) {
  // Each row writes a double and reads a double back, so any difference between set and expect
  // comes from the control's own type and range. Out-of-range integers stop at the limit instead
  // of wrapping: 70000 in the unsigned short gives 65535, not 4464, and -5 gives 0, not 65531. The
  // float rows cast the expected number because 1.2345 has a different nearest value in float and
  // in double.
  struct Case {
    const char* what;
    int panel;  // 0 main, 1 debug, 2 more
    int control;
    double set;
    double expect;
  } const cases[] = {
      {"above max", 0, PANELMAIN_FREQUENCY, 30, 22.6},
      {"below min", 0, PANELMAIN_FREQUENCY, 0, 0.05},
      {"in range", 0, PANELMAIN_FREQUENCY, 12.345678, 12.345678},
      {"short below min", 0, PANELMAIN_FREQ_STEP_INCR, -20, -9},
      {"int truncates", 0, PANELMAIN_DIVIDER_4726, 3.9, 3},
      {"int truncates toward zero", 0, PANELMAIN_DIVIDER_4726, 255.99, 255},
      {"slide int below min", 0, PANELMAIN_OUT_A_POWER, -1, 0},
      {"no limit", 0, PANELMAIN_FREQ_BIG, 1e6, 1e6},
      {"float", 0, PANELMAIN_PHASE_SHIFT, 1.2345, static_cast<float>(1.2345)},
      {"float above max", 0, PANELMAIN_DATA_AMPLITUDE, 5, static_cast<float>(3.14)},
      {"ushort above max", 1, PANELDEBUG_READ_DATA_BIN, 70000, 65535},
      {"ushort negative", 1, PANELDEBUG_READ_DATA_BIN, -5, 0},
      {"uint at max", 1, PANELDEBUG_UPTIME, 4294967295.0, 4294967295.0},
      {"uint above max", 1, PANELDEBUG_UPTIME, 1e12, 4294967295.0},
      {"toggle non-zero", 0, PANELMAIN_EXTERNAL_FS, 5, 1},
      {"latch negative", 1, PANELDEBUG_SCK, -2, 1},
      {"led zero", 1, PANELDEBUG_LOCK, 0, 0},
      {"minimum 0, no maximum", 2, PANELMORE_STAIRCASE_INTERVAL, 1e9, 1e9},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    int h = tc.panel == 0 ? main_ : tc.panel == 1 ? debug_ : more_;
    ASSERT_EQ(SetCtrlVal(h, tc.control, tc.set), 0);
    // No row expects -1, so a read that reported success without writing v would fail the
    // comparison below.
    double v = -1;
    ASSERT_EQ(GetCtrlVal(h, tc.control, &v), 0);
    EXPECT_EQ(v, tc.expect);
  }
}

TEST_F(ModelTest, ValuesAreHeldInTheirOwnType) {
  // FREQ_STEP_INCR is a signed short, READ_DATA_BIN an unsigned short.
  short s = 0;
  // Nothing in this test has written the control yet, so -3 is the value it started with, and the
  // sign survives the read.
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_FREQ_STEP_INCR, &s), 0);
  EXPECT_EQ(s, -3);
  // As a signed short 65535 would come back as -1, so this value tells the two 16-bit types apart.
  ASSERT_EQ(SetCtrlVal(debug_, PANELDEBUG_READ_DATA_BIN, static_cast<unsigned short>(65535)), 0);
  unsigned short us = 0;
  ASSERT_EQ(GetCtrlVal(debug_, PANELDEBUG_READ_DATA_BIN, &us), 0);
  EXPECT_EQ(us, 65535);

  // A float control holds the float nearest the value, whatever type it was written with.
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_PHASE_SHIFT, 2.1), 0);
  float f = 0;
  double d = 0;
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_PHASE_SHIFT, &f), 0);
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_PHASE_SHIFT, &d), 0);
  EXPECT_EQ(f, 2.1f);
  // The double read gives the float widened, not 2.1 itself: the precision was lost when the value
  // was stored, and reading through a wider type does not bring it back.
  EXPECT_EQ(d, static_cast<double>(2.1f));

  // Reading through another type converts from the held value as a C cast does.
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_FREQUENCY, 12.75), 0);
  int i = 0;
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_FREQUENCY, &i), 0);
  // The fraction is dropped, not rounded: 12.75 reads as 12 while the control goes on holding
  // 12.75.
  EXPECT_EQ(i, 12);
  ASSERT_EQ(SetCtrlVal(debug_, PANELDEBUG_UPTIME, 4294967295u), 0);
  unsigned u = 0;
  ASSERT_EQ(GetCtrlVal(debug_, PANELDEBUG_UPTIME, &u), 0);
  EXPECT_EQ(u, 4294967295u);
  // Reads wrap where writes clamp. The low 16 bits of 4294967295 are all ones, so the short
  // receives -1 and not its maximum of 32767.
  ASSERT_EQ(GetCtrlVal(debug_, PANELDEBUG_UPTIME, &s), 0);
  EXPECT_EQ(s, static_cast<short>(4294967295u));
}

// A refused read must leave the caller's variable alone, which is why d and text start with
// recognisable values that are checked after the whole run of errors. The mismatches go both ways:
// text into a number, a number into text, text out of a number, and any value out of a command
// button.
TEST_F(ModelTest, BadHandlesTypesAndValuesAreRefused) {
  double d = 7;
  std::string text = "unchanged";
  EXPECT_EQ(GetCtrlVal(999, PANELMAIN_FREQUENCY, &d), UIE_BAD_PANEL);
  EXPECT_EQ(GetCtrlVal(main_, 999, &d), UIE_BAD_CONTROL);
  EXPECT_EQ(SetCtrlVal(main_, PANELMAIN_FREQUENCY, "5"), UIE_TYPE_MISMATCH);
  EXPECT_EQ(SetCtrlVal(main_, PANELMAIN_SERIAL_NUMBER, 5), UIE_TYPE_MISMATCH);
  EXPECT_EQ(GetCtrlVal(main_, PANELMAIN_FREQUENCY, &text), UIE_TYPE_MISMATCH);
  EXPECT_EQ(GetCtrlVal(main_, PANELMAIN_COMMANDBUTTON, &d), UIE_TYPE_MISMATCH);
  EXPECT_EQ(SetCtrlVal(main_, PANELMAIN_SERIAL_NUMBER, static_cast<const char*>(nullptr)),
            UIE_TYPE_MISMATCH);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(text, "unchanged");

  // NaN has no place in a control: the value stays.
  EXPECT_LT(SetCtrlVal(main_, PANELMAIN_FREQUENCY, std::nan("")), 0);
  EXPECT_LT(SetCtrlVal(main_, PANELMAIN_DIVIDER_4726, std::nan("")), 0);
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_FREQUENCY, &d), 0);
  // Every write to the control in this test was refused, so it still shows its starting value of
  // 10.
  EXPECT_EQ(d, 10);
}

// An empty ring answers the two questions differently: asking for its value is an error that
// leaves the output untouched, while asking for its index succeeds and gives -1.
TEST_F(ModelTest, PinsCollectionHasNoValueUntilFilled) {
  int value = 42;
  EXPECT_LT(GetCtrlVal(debug_, PANELDEBUG_PINS_COLLECTION, &value), 0);
  EXPECT_EQ(value, 42);
  int index = 0;
  ASSERT_EQ(GetCtrlIndex(debug_, PANELDEBUG_PINS_COLLECTION, &index), 0);
  EXPECT_EQ(index, -1);

  // Index -1 adds at the end, so the three items keep the order of these calls and "VBUS" is found
  // at index 2 below.
  ASSERT_EQ(InsertListItem(debug_, PANELDEBUG_PINS_COLLECTION, -1, "SCK", 0), 0);
  ASSERT_EQ(InsertListItem(debug_, PANELDEBUG_PINS_COLLECTION, -1, "SDO", 1), 0);
  ASSERT_EQ(InsertListItem(debug_, PANELDEBUG_PINS_COLLECTION, -1, "VBUS", 15), 0);
  ASSERT_EQ(GetCtrlVal(debug_, PANELDEBUG_PINS_COLLECTION, &value), 0);
  EXPECT_EQ(value, 0);  // the first item inserted is selected
  int count = 0;
  ASSERT_EQ(GetNumListItems(debug_, PANELDEBUG_PINS_COLLECTION, &count), 0);
  EXPECT_EQ(count, 3);
  std::string label;
  ASSERT_EQ(GetLabelFromIndex(debug_, PANELDEBUG_PINS_COLLECTION, 2, &label), 0);
  EXPECT_EQ(label, "VBUS");
  // Position and value differ for this item, 2 against 15, so mixing up the two would show here.
  ASSERT_EQ(GetValueFromIndex(debug_, PANELDEBUG_PINS_COLLECTION, 2, &value), 0);
  EXPECT_EQ(value, 15);
}

// The selection belongs to the item, not to its position. Inserting ahead of the selected "PRBS15"
// moves its index from 1 to 2 while the value read stays 1.
TEST_F(ModelTest, RingEditingKeepsTheSelectedItem) {
  const int ring = PANELMAIN_DATA_SELECT;
  ASSERT_EQ(SetCtrlVal(main_, ring, 1), 0);  // "PRBS15"
  ASSERT_EQ(InsertListItem(main_, ring, 0, "first", 7), 0);
  int value = -1, index = -1;
  ASSERT_EQ(GetCtrlVal(main_, ring, &value), 0);
  ASSERT_EQ(GetCtrlIndex(main_, ring, &index), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(index, 2);

  // Relabelling keeps the position; replacing the selected item's value changes the value.
  ASSERT_EQ(ReplaceListItem(main_, ring, 2, "PRBS9p", 1), 0);
  // Index 1 is now an unselected neighbour. Replacing it must not disturb the selected item at
  // index 2.
  ASSERT_EQ(ReplaceListItem(main_, ring, 1, "PRBS10", 0), 0);
  std::string label;
  ASSERT_EQ(GetLabelFromIndex(main_, ring, 2, &label), 0);
  EXPECT_EQ(label, "PRBS9p");
  // The selected item goes from value 1 to 5 in place, so the control's value changes without any
  // SetCtrlVal.
  ASSERT_EQ(ReplaceListItem(main_, ring, 2, "other", 5), 0);
  ASSERT_EQ(GetCtrlVal(main_, ring, &value), 0);
  EXPECT_EQ(value, 5);

  // A value not among the items keeps the selection.
  EXPECT_LT(SetCtrlVal(main_, ring, 99), 0);
  ASSERT_EQ(GetCtrlVal(main_, ring, &value), 0);
  EXPECT_EQ(value, 5);

  // The ring now holds three items, at indexes 0 to 2, so 5 is too far for an insertion and 3
  // names no item to replace. The -1 that InsertListItem takes as the end is not a valid selection
  // for SetCtrlIndex.
  EXPECT_EQ(InsertListItem(main_, ring, 5, "past the end", 1), UIE_BAD_INDEX);
  EXPECT_EQ(ReplaceListItem(main_, ring, 3, "x", 1), UIE_BAD_INDEX);
  EXPECT_EQ(SetCtrlIndex(main_, ring, -1), UIE_BAD_INDEX);
  EXPECT_EQ(InsertListItem(main_, PANELMAIN_FREQUENCY, -1, "x", 1), UIE_TYPE_MISMATCH);
  ASSERT_EQ(SetCtrlIndex(main_, ring, 0), 0);
  ASSERT_EQ(GetCtrlVal(main_, ring, &value), 0);
  // Index 0 holds the item "first" inserted above, whose value is 7.
  EXPECT_EQ(value, 7);
}

// SetCtrlVal means different things by kind of control: a text box adds the new text to what it
// holds, a string control drops the old text. Code that logs to a text box must bring its own line
// breaks, since "first" and " second\n" join into one line.
TEST_F(ModelTest, TextBoxAppendsAndStringsReplace) {
  ASSERT_EQ(SetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, "first"), 0);
  ASSERT_EQ(SetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, std::string(" second\n")), 0);
  std::string text;
  ASSERT_EQ(GetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, &text), 0);
  EXPECT_EQ(text, "first second\n");

  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_SERIAL_NUMBER, "123"), 0);
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_SERIAL_NUMBER, "4567"), 0);
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_SERIAL_NUMBER, &text), 0);
  EXPECT_EQ(text, "4567");

  // A text message's value is the text it shows, and so is its label.
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_VER, "V 1.3.0"), 0);
  ASSERT_EQ(GetCtrlAttribute(main_, PANELMAIN_VER, ATTR_LABEL_TEXT, &text), 0);
  EXPECT_EQ(text, "V 1.3.0");

  // The char buffer form never writes past its size.
  char buf[5];
  // The size counts the terminator: five bytes hold four characters of "V 1.3.0" and the closing
  // zero.
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_VER, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "V 1.");
}

TEST_F(ModelTest, TextBoxDropsItsOldestWholeLinesPastTheLimit) {
  const std::string line(999, 'x');
  // Each write adds 1000 characters, 999 and a line break, so the 50 extra lines push the total at
  // least 49,000 characters past the limit and force old lines out.
  const std::size_t lines = kTextBoxLimit / 1000 + 50;
  for (std::size_t i = 0; i < lines; ++i) {
    ASSERT_EQ(SetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, (line + "\n").c_str()), 0);
  }
  ASSERT_EQ(SetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, "newest\n"), 0);
  std::string text;
  ASSERT_EQ(GetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, &text), 0);
  EXPECT_LE(text.size(), kTextBoxLimit);
  // The lower bound makes sure that trimming drops the oldest lines and does not simply empty the
  // box.
  EXPECT_GT(text.size(), kTextBoxLimit / 2);
  EXPECT_EQ(text.substr(text.size() - 7), "newest\n");
  // Had the cut fallen inside a line, the first line break would come before position 999 and this
  // comparison would fail.
  EXPECT_EQ(text.substr(0, line.size() + 1), line + "\n");  // starts on a whole line

  // One line longer than the limit keeps its newest part.
  ASSERT_EQ(OperatorSetText(debug_, PANELDEBUG_DEBUG_MESSAGES, "", false), 0);
  // There is no line break to cut at here, so whole-line trimming cannot help. The different last
  // character shows that the end of the text is what survives.
  std::string huge(kTextBoxLimit + 10, 'y');
  huge.back() = 'z';
  ASSERT_EQ(SetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, huge), 0);
  ASSERT_EQ(GetCtrlVal(debug_, PANELDEBUG_DEBUG_MESSAGES, &text), 0);
  EXPECT_LE(text.size(), kTextBoxLimit);
  EXPECT_EQ(text.back(), 'z');
}

TEST_F(ModelTest, RangeAttributesReclampTheValue) {
  const int amp = PANELMAIN_DATA_AMPLITUDE;
  // No SetCtrlVal comes between the new maximum and the read, so changing the limit must itself
  // leave the held value inside the range.
  ASSERT_EQ(SetCtrlAttribute(main_, amp, ATTR_MAX_VALUE, 2.5), 0);
  float f = 0;
  ASSERT_EQ(GetCtrlVal(main_, amp, &f), 0);
  EXPECT_EQ(f, 2.5f);
  ASSERT_EQ(SetCtrlVal(main_, amp, 3.0), 0);
  ASSERT_EQ(GetCtrlVal(main_, amp, &f), 0);
  EXPECT_EQ(f, 2.5f);

  // An inverted range is refused and changes nothing.
  EXPECT_LT(SetCtrlAttribute(main_, amp, ATTR_MAX_VALUE, 1.0), 0);
  EXPECT_LT(SetCtrlAttribute(main_, amp, ATTR_MIN_VALUE, 2.6), 0);
  double max = 0;
  ASSERT_EQ(GetCtrlAttribute(main_, amp, ATTR_MAX_VALUE, &max), 0);
  EXPECT_EQ(static_cast<float>(max), 2.5f);

  // Integer limits are held as integers.
  ASSERT_EQ(SetCtrlAttribute(main_, PANELMAIN_DIVIDER_4726, ATTR_MAX_VALUE, 100.7), 0);
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_DIVIDER_4726, 200), 0);
  int i = 0;
  ASSERT_EQ(GetCtrlVal(main_, PANELMAIN_DIVIDER_4726, &i), 0);
  EXPECT_EQ(i, 100);
}

TEST_F(ModelTest, AttributesByKind) {
  // Two different errors are expected: UIE_BAD_ATTRIBUTE when the control has no such attribute or
  // it cannot be written, and UIE_TYPE_MISMATCH when the attribute exists but takes text instead
  // of a number.
  struct Case {
    const char* what;
    int control;
    int attribute;
    int set;
    int expectRc;  // 0 or the error
  } const cases[] = {
      {"bg colour", PANELMAIN_FREQUENCY, ATTR_TEXT_BGCOLOR, VAL_RED, 0},
      {"point size", PANELMAIN_FREQUENCY, ATTR_TEXT_POINT_SIZE, 10, 0},
      {"slide display left", PANELMAIN_FREQUENCY, ATTR_DIG_DISP_LEFT, 446, 0},
      {"slide display width", PANELMAIN_FREQUENCY, ATTR_DIG_DISP_WIDTH, 68, 0},
      {"left of a text", PANELMAIN_TXTMSG_GHZ, ATTR_LEFT, 514, 0},
      {"precision", PANELMAIN_FREQ_BIG, ATTR_PRECISION, 6, 0},
      {"visible", PANELMAIN_CLOCKOUT_MUTE, ATTR_VISIBLE, 0, 0},
      {"data type is read only", PANELMAIN_FREQUENCY, ATTR_DATA_TYPE, VAL_INTEGER,
       UIE_BAD_ATTRIBUTE},
      {"no display on a numeric", PANELMAIN_FREQ_BIG, ATTR_DIG_DISP_LEFT, 1, UIE_BAD_ATTRIBUTE},
      {"no range on a ring", PANELMAIN_B_DIVIDER, ATTR_MAX_VALUE, 1, UIE_BAD_ATTRIBUTE},
      {"no interval on a button", PANELMAIN_COMMANDBUTTON, ATTR_INTERVAL, 1, UIE_BAD_ATTRIBUTE},
      {"no title on a control", PANELMAIN_VER, ATTR_TITLE, 1, UIE_BAD_ATTRIBUTE},
      {"text attribute given a number", PANELMAIN_VER, ATTR_TOOLTIP_TEXT, 1, UIE_TYPE_MISMATCH},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    ASSERT_EQ(SetCtrlAttribute(main_, tc.control, tc.attribute, tc.set), tc.expectRc);
    // A refused row has no new value to read back, so the round trip is checked for the accepted
    // rows.
    if (tc.expectRc != 0) continue;
    int v = -1;
    ASSERT_EQ(GetCtrlAttribute(main_, tc.control, tc.attribute, &v), 0);
    EXPECT_EQ(v, tc.set);
  }
  int bg = 0;
  ASSERT_EQ(GetCtrlAttribute(debug_, PANELDEBUG_N_DIVIDER, ATTR_TEXT_BGCOLOR, &bg), 0);
  EXPECT_EQ(bg, VAL_WHITE);

  std::string text;
  ASSERT_EQ(SetCtrlAttribute(main_, PANELMAIN_USB_ALIVE, ATTR_LABEL_TEXT, "ZORV20_D"), 0);
  ASSERT_EQ(GetCtrlAttribute(main_, PANELMAIN_USB_ALIVE, ATTR_LABEL_TEXT, &text), 0);
  EXPECT_EQ(text, "ZORV20_D");
  // These texts were not set in this test, so they are what the panel was loaded with. A control
  // without an on text reports an error instead of an empty string.
  ASSERT_EQ(GetCtrlAttribute(main_, PANELMAIN_ALL_ENABLE, ATTR_OFF_TEXT, &text), 0);
  EXPECT_EQ(text, "Muted");
  ASSERT_EQ(GetCtrlAttribute(main_, PANELMAIN_ALL_ENABLE, ATTR_ON_TEXT, &text), 0);
  EXPECT_EQ(text, "ON");
  EXPECT_EQ(GetCtrlAttribute(main_, PANELMAIN_eye_out, ATTR_ON_TEXT, &text), UIE_BAD_ATTRIBUTE);

  // Timer interval and enabling.
  ASSERT_EQ(SetCtrlAttribute(more_, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL, 0.25), 0);
  double interval = 0;
  ASSERT_EQ(GetCtrlAttribute(more_, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL, &interval), 0);
  EXPECT_EQ(interval, 0.25);
  // An interval has to be greater than zero; zero itself is refused along with negative values.
  EXPECT_LT(SetCtrlAttribute(more_, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL, 0.0), 0);
  EXPECT_LT(SetCtrlAttribute(more_, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL, -1.0), 0);
}

// Setting an attribute on the array must change each member and leave other controls of the same
// panel alone. The members are asked from the array itself, so the loop follows its contents
// without a list kept here.
TEST_F(ModelTest, ArrayAttributeReachesEveryMemberOnly) {
  int clkIn = GetCtrlArrayFromResourceID(main_, CLK_IN);
  ASSERT_GT(clkIn, 0);
  ASSERT_EQ(SetCtrlArrayAttribute(clkIn, ATTR_DIMMED, 1), 0);
  int count = 0;
  ASSERT_EQ(GetNumCtrlArrayItems(clkIn, &count), 0);
  for (int i = 0; i < count; ++i) {
    // A member is named by a panel and a control together, because control numbers by themselves
    // do not say which panel they belong to.
    int panel = 0, control = 0, dimmed = 0;
    ASSERT_EQ(GetCtrlArrayItem(clkIn, i, &panel, &control), 0);
    ASSERT_EQ(GetCtrlAttribute(panel, control, ATTR_DIMMED, &dimmed), 0);
    EXPECT_EQ(dimmed, 1) << control;
  }
  // These three are not members. Starting from -1 makes sure that the 0 was really read from the
  // control.
  for (int other : {PANELMAIN_OUT_B_POWER, PANELMAIN_DATA_SELECT, PANELMAIN_B_DIVIDER}) {
    int dimmed = -1;
    ASSERT_EQ(GetCtrlAttribute(main_, other, ATTR_DIMMED, &dimmed), 0);
    EXPECT_EQ(dimmed, 0) << other;
  }
  ASSERT_EQ(SetCtrlArrayAttribute(clkIn, ATTR_DIMMED, 0), 0);
  int dimmed = -1;
  ASSERT_EQ(GetCtrlAttribute(main_, PANELMAIN_FREQUENCY, ATTR_DIMMED, &dimmed), 0);
  EXPECT_EQ(dimmed, 0);
  // A number that is no array handle gives an error instead of being ignored.
  EXPECT_LT(SetCtrlArrayAttribute(12345, ATTR_DIMMED, 1), 0);
}

// Hiding changes visibility alone. Unlike a discarded panel, a hidden one can still be read, and
// showing it again does not reload its starting values.
TEST_F(ModelTest, HiddenPanelKeepsItsValues) {
  ASSERT_EQ(DisplayPanel(more_), 0);
  ASSERT_EQ(SetCtrlVal(more_, PANELMORE_END_FREQ, 7.25), 0);
  ASSERT_EQ(HidePanel(more_), 0);
  EXPECT_FALSE(PanelVisible(more_));
  double v = 0;
  ASSERT_EQ(GetCtrlVal(more_, PANELMORE_END_FREQ, &v), 0);
  EXPECT_EQ(v, 7.25);
  ASSERT_EQ(DisplayPanel(more_), 0);
  EXPECT_TRUE(PanelVisible(more_));
  ASSERT_EQ(GetCtrlVal(more_, PANELMORE_END_FREQ, &v), 0);
  EXPECT_EQ(v, 7.25);
}

TEST_F(ModelTest, PanelsLoadDiscardAndCarryTheirAttributes) {
  // Handles are positive and distinct; a panel knows its resource.
  EXPECT_NE(main_, debug_);
  EXPECT_NE(help_, more_);
  EXPECT_EQ(PanelResourceId(main_), PANELMAIN);
  EXPECT_EQ(PanelResourceId(more_), PANELMORE);
  // An unknown resource number, an unknown file and a null name each give a negative result, so
  // callers can tell failure from a handle by its sign.
  EXPECT_LT(LoadPanel(0, "main.uir", 99), 0);
  EXPECT_LT(LoadPanel(0, "other.uir", PANELMAIN), 0);
  EXPECT_LT(LoadPanel(0, nullptr, PANELMAIN), 0);
  // Loading does not show a panel; that takes a separate DisplayPanel.
  EXPECT_FALSE(PanelVisible(main_));

  std::string title;
  ASSERT_EQ(GetPanelAttribute(main_, ATTR_TITLE, &title), 0);
  EXPECT_EQ(title, "KELDOR_C/D");
  ASSERT_EQ(SetPanelAttribute(main_, ATTR_TITLE, "PRBS Generator ZORV20_C/D V1.3.0"), 0);
  ASSERT_EQ(GetPanelAttribute(main_, ATTR_TITLE, &title), 0);
  EXPECT_EQ(title, "PRBS Generator ZORV20_C/D V1.3.0");

  // The top comes before the left, as the two reads below confirm with 40 and 900.
  ASSERT_EQ(SetPanelPos(debug_, 40, 900), 0);
  int top = 0, left = 0, height = 0, width = 0;
  ASSERT_EQ(GetPanelAttribute(debug_, ATTR_TOP, &top), 0);
  ASSERT_EQ(GetPanelAttribute(debug_, ATTR_LEFT, &left), 0);
  ASSERT_EQ(GetPanelAttribute(debug_, ATTR_HEIGHT, &height), 0);
  ASSERT_EQ(GetPanelAttribute(debug_, ATTR_WIDTH, &width), 0);
  EXPECT_EQ(top, 40);
  EXPECT_EQ(left, 900);
  EXPECT_EQ(height, 700);
  EXPECT_EQ(width, 632);

  ASSERT_EQ(DiscardPanel(main_), 0);
  double v;
  // After the discard the old handle is refused everywhere, including by a second DiscardPanel,
  // while handles of the other panels stay valid.
  EXPECT_EQ(GetCtrlVal(main_, PANELMAIN_FREQUENCY, &v), UIE_BAD_PANEL);
  EXPECT_LT(GetPanelMenuBar(main_), 0);
  EXPECT_EQ(DiscardPanel(main_), UIE_BAD_PANEL);
  ASSERT_EQ(GetCtrlVal(more_, PANELMORE_END_FREQ, &v), 0);  // the others stay
}

TEST_F(ModelTest, DiscardAllStartsAfresh) {
  ASSERT_EQ(SetCtrlVal(main_, PANELMAIN_FREQUENCY, 3.0), 0);
  // Suspension is state outside any panel, so it has to be undone by DiscardAllPanels or timers
  // would stay stopped for panels loaded later.
  SuspendTimerCallbacks();
  DiscardAllPanels();
  EXPECT_FALSE(TimerCallbacksSuspended());
  int h = LoadPanel(0, "main.uir", PANELMAIN);
  // Handle numbering starts again at 1, so a handle kept from before the call may now name a
  // different panel and must not be reused.
  EXPECT_EQ(h, 1);
  double v = 0;
  ASSERT_EQ(GetCtrlVal(h, PANELMAIN_FREQUENCY, &v), 0);
  // The panel is built afresh, with its starting value of 10 and not the 3.0 written before.
  EXPECT_EQ(v, 10);
}

TEST_F(ModelTest, FocusPerPanel) {
  std::vector<std::pair<int, int>> focus;
  // The observer hears of other kinds of change too, so the filter keeps just the focus changes
  // for the comparison at the end.
  SetModelObserver([&](int panel, int control, ModelChange what) {
    if (what == ModelChange::Focus) focus.emplace_back(panel, control);
  });
  // A panel already has an active control before anyone sets one.
  EXPECT_GE(GetActiveCtrl(main_), 2);
  ASSERT_EQ(SetActiveCtrl(main_, PANELMAIN_FREQUENCY), 0);
  ASSERT_EQ(SetActiveCtrl(more_, PANELMORE_END_FREQ), 0);
  EXPECT_EQ(GetActiveCtrl(main_), PANELMAIN_FREQUENCY);
  // Each panel remembers its own focus: setting it on one leaves the other's as it was.
  EXPECT_EQ(GetActiveCtrl(more_), PANELMORE_END_FREQ);
  EXPECT_EQ(SetActiveCtrl(main_, 999), UIE_BAD_CONTROL);
  EXPECT_EQ(GetActiveCtrl(main_), PANELMAIN_FREQUENCY);
  // Two entries are expected for three calls, since the refused control 999 must neither move the
  // focus nor notify the observer.
  EXPECT_EQ(focus, (std::vector<std::pair<int, int>>{{main_, PANELMAIN_FREQUENCY},
                                                     {more_, PANELMORE_END_FREQ}}));
}

}  // namespace
