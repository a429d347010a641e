// Inner state of the panel model, shared by the model's source files (model*.cpp) only.
#pragma once

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "panel/panel.h"
#include "panel/uir_types.h"

namespace uimodel {

// A control's value, held exactly in the control's data type.
using Number = std::variant<int, unsigned, short, unsigned short, float, double>;

// Converts like a C cast, except that a floating value outside the target integer's range
// saturates and NaN becomes 0 (a C cast would be undefined there).
template <class To, class From>
To CCast(From v) {
  if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
    using L = std::numeric_limits<To>;
    if (std::isnan(v)) return 0;
    if (v <= static_cast<From>(L::min())) return L::min();
    if (v >= static_cast<From>(L::max())) return L::max();
  }
  return static_cast<To>(v);
}

template <class T>
T NumberAs(const Number& n) {
  return std::visit([](auto x) { return CCast<T>(x); }, n);
}

inline double ToDouble(const Number& n) {
  return NumberAs<double>(n);
}

// v converted to the data type (strings and none hold doubles).
Number MakeNumber(DType type, double v);

struct Item {
  std::string label;
  Number value;
};

struct Control {
  const CtrlDef* def = nullptr;
  Kind kind = Kind::Decoration;
  DType type = DType::None;  // effective type: toggles/LEDs Int, texts String
  Number num = 0;            // numerics, toggles, latches, LEDs
  std::string text;          // strings, text boxes, text messages (the text shown)
  std::vector<Item> items;   // rings
  int selected = -1;         // rings: selected item, -1 without items
  double min = -HUGE_VAL;    // limits, already converted to the data type
  double max = HUGE_VAL;
  double step = 1;
  int precision = 0;
  bool dimmed = false;
  bool visible = true;
  int left = 0, top = 0, width = 0, height = 0;
  int pointSize = 13;
  int bgColor = VAL_WHITE;
  int digLeft = 0, digWidth = 0;  // slides: digital display
  std::string label;              // caption (text messages use `text`)
  std::string tooltip;
  std::string onText, offText;
  double interval = 0;  // timers
  bool enabled = true;  // timers
  CtrlCallbackPtr callback = nullptr;
};

// The model's one lock: every read and write of panel state happens under it. Callbacks and
// observer notifications run without it.
std::mutex& ModelMutex();
// With the lock held. On failure returns null and sets *err.
Control* FindCtrl(int panel, int control, int* err);
// Without the lock held.
void Notify(int panel, int control, ModelChange what);

// Stores a number into a control that holds one (numerics clamp, rings select the item with
// that value, buttons and LEDs take 0/1). With the lock held.
int StoreNumber(Control& c, double v);
// Keeps a text box within kTextBoxLimit by dropping its oldest whole lines.
void TrimTextBox(std::string& text);

// Keeps a numeric value within the control's range.
inline double ClampToRange(const Control& c, double v) {
  if (v < c.min) v = c.min;
  if (v > c.max) v = c.max;
  return v;
}

}  // namespace uimodel

// Error for a value the control cannot take (NaN, an inverted range, a bad interval).
constexpr int UIE_BAD_VALUE = -8;
