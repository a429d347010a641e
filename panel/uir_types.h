// Types of the panel resource: the one definition (uir.def) from which both the identifier
// constants (uir.h) and the loaded panels are made.
#pragma once

#include <cmath>

enum class Kind {
  Numeric,     // entry field with arrows
  Slide,       // numeric slide with a digital display
  Ring,        // pop-up list; value = the selected item's value
  Toggle,      // flips 0/1, shows off text at 0 and on text at 1
  Latch,       // latching button with one caption, flips 0/1
  Command,     // momentary button; a click is a commit
  Led,         // lamp, lit at 1
  String,      // one-line text field
  TextBox,     // multi-line; writing appends
  TextMsg,     // static text; its value is the text shown
  Timer,       // invisible periodic callback
  Decoration,  // frame without value or events
};

enum class DType { None, Int, UInt, Short, UShort, Float, Double, String };

struct PanelDef {
  int resourceId;
  const char* constName;
  const char* title;
  int height;  // client size in pixels
  int width;
};

// One control. Fields follow the order in which uir.def names them (designated initializers).
struct CtrlDef {
  int panelResource = 0;
  const char* constName = "";
  int id = 0;
  Kind kind = Kind::Decoration;
  DType type = DType::None;
  const char* label = "";     // caption or label; for text messages the text shown
  const char* callback = "";  // callback name, resolved through the callback registry
  double dflt = 0;            // default value of numeric kinds (rings: the default item value)
  const char* text = "";      // default text of strings / text boxes
  double min = -HUGE_VAL;
  double max = HUGE_VAL;
  double step = 1;
  int precision = 0;
  const char* items = "";  // rings: "label=value;label=value"
  const char* onText = "";
  const char* offText = "";
  const char* tooltip = "";
  const char* shortcut = "";  // "F1", "F9"
  bool hidden = false;        // hidden at load
  bool dimmed = false;        // dimmed at load
  bool indicator = false;     // operator cannot change it
  bool binary = false;        // numeric shown in base 2 (16 digits)
  double interval = 0;        // timers: seconds
  bool enabled = true;        // timers: enabled at load
  // Numerics whose callback interprets out-of-range entries itself (FREQUENCY takes a typed
  // 1500 as MHz): the operator's entry reaches the callback as typed. Values written by code
  // are still kept within the range.
  bool operatorUnchecked = false;
};

struct ArrayDef {
  int panelResource;
  const char* constName;
  int resourceId;
  const char* members;  // comma-separated control constant names, in order
};

// One row per menu bar, menu and item, in resource order (the numbering of uir.h).
struct MenuDef {
  int panelResource;      // menu bar rows: the panel the bar belongs to; else 0
  int id;                 // menu bar, menu or item constant
  int parent;             // bar for a menu, menu for an item, 0 for a bar
  const char* constName;  // "MENUBAR", "MENU1", "OPEN"
  const char* text;       // menu title or item text
  const char* callback;   // "" when none (a menu with items); a menu without items has one
};

// The loaded definition tables (panel/uir.cpp).
extern const PanelDef kPanelDefs[];
extern const int kNumPanelDefs;
extern const CtrlDef* const kCtrlDefs;  // kCtrlTable (uir_table.h), for loops at run time
extern const int kNumCtrlDefs;
extern const ArrayDef kArrayDefs[];
extern const int kNumArrayDefs;
extern const MenuDef kMenuDefs[];
extern const int kNumMenuDefs;
