// Control values of the panel model: each held in its control's data type, converted like a
// C cast when read or written through another type.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "panel/model_internal.h"
#include "panel/panel.h"

namespace uimodel {

// Converts, stores and reads the values of controls. Numeric SetCtrlVal overloads pass a double
// through SetNumber to StoreNumber, which acts by control kind and uses MakeNumber to bring the
// number into the control's data type; texts go through SetText. Reads take the opposite way, with
// GetNumber converting the held number to the caller's type and the string overloads copying the
// text. Public calls reach the control under ModelMutex, and setters call Notify only after
// releasing it and only on success.
Number MakeNumber(DType type, double v) {
  switch (type) {
    case DType::Int:
      return CCast<int>(v);
    case DType::UInt:
      return CCast<unsigned>(v);
    case DType::Short:
      return CCast<short>(v);
    case DType::UShort:
      return CCast<unsigned short>(v);
    // A Float control keeps single precision, so 0.1 stored here reads back through a double as
    // about 0.100000001.
    case DType::Float:
      return static_cast<float>(v);
    default:
      return v;
  }
}

// Keeps a text box within kTextBoxLimit by dropping its oldest whole lines. A little more than
// the excess goes at once so that a full log does not move a megabyte on every append.
void TrimTextBox(std::string& text) {
  if (text.size() <= kTextBoxLimit) return;
  // The extra sixteenth is 65536 bytes. A text 10 bytes over the limit gets a cut of 65546, and
  // many short appends then fit before the next trim.
  size_t cut = text.size() - kTextBoxLimit + kTextBoxLimit / 16;
  // Starting at cut - 1 lets a newline that is the last byte of the cut count, so a cut that
  // already ends on a line boundary does not take another line. The cut is above 65536 here, so
  // the subtraction cannot wrap.
  size_t nl = text.find('\n', cut - 1);
  if (nl != std::string::npos) cut = nl + 1;  // else the newest line alone is too long
  text.erase(0, cut);
}

// Stores a number into a control of a value-holding kind. With the lock held.
int StoreNumber(Control& c, double v) {
  // NaN fails every comparison, so it would pass through ClampToRange unchanged and would turn a
  // toggle on.
  if (std::isnan(v)) return UIE_BAD_VALUE;
  switch (c.kind) {
    case Kind::Numeric:
    case Kind::Slide:
      c.num = MakeNumber(c.type, ClampToRange(c, v));
      return 0;
    case Kind::Ring: {
      // Brings the request into the same type as the items before comparing. In an Int ring 3.9
      // finds the item 3; in a Float ring 0.1 would otherwise never equal its rounded item. Of
      // items with equal values the first is selected.
      double want = ToDouble(MakeNumber(c.type, v));
      for (size_t i = 0; i < c.items.size(); ++i) {
        if (ToDouble(c.items[i].value) == want) {
          c.selected = static_cast<int>(i);
          return 0;
        }
      }
      return UIE_NO_ITEM;  // not among the items: the selection stays
    }
    case Kind::Toggle:
    case Kind::Latch:
    case Kind::Led:
      // Any nonzero number counts as on, so 0.2 and -5 are both stored as 1.
      c.num = v != 0 ? 1 : 0;
      return 0;
    default:
      return UIE_TYPE_MISMATCH;
  }
}

}  // namespace uimodel

using namespace uimodel;

namespace {

int SetNumber(int panel, int control, double v) {
  {
    std::lock_guard lock(ModelMutex());
    int err = 0;
    Control* c = FindCtrl(panel, control, &err);
    if (!c) return err;
    if ((err = StoreNumber(*c, v)) != 0) return err;
  }
  // Sent on every successful store, even if clamping or an equal value left the control unchanged.
  Notify(panel, control, ModelChange::Value);
  return 0;
}

int SetText(int panel, int control, std::string_view value) {
  {
    std::lock_guard lock(ModelMutex());
    int err = 0;
    Control* c = FindCtrl(panel, control, &err);
    if (!c) return err;
    if (c->kind == Kind::TextBox) {
      // Only a text box appends; it is trimmed under the same lock, so no reader sees it above the
      // limit.
      c->text.append(value);
      TrimTextBox(c->text);
    } else if (c->kind == Kind::String || c->kind == Kind::TextMsg) {
      c->text.assign(value);
    } else {
      return UIE_TYPE_MISMATCH;
    }
  }
  Notify(panel, control, ModelChange::Value);
  return 0;
}

// Leaves *out untouched on an error. Integers convert by wrapping and floating values by
// saturating: read as unsigned, an Int of -1 gives 4294967295 but a Double of -1 gives 0.
template <class T>
int GetNumber(int panel, int control, T* out) {
  if (!out) return UIE_TYPE_MISMATCH;
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = FindCtrl(panel, control, &err);
  if (!c) return err;
  switch (c->kind) {
    case Kind::Numeric:
    case Kind::Slide:
    case Kind::Toggle:
    case Kind::Latch:
    case Kind::Led:
      *out = NumberAs<T>(c->num);
      return 0;
    case Kind::Ring:
      // Guards the index below, as an empty ring has -1 selected.
      if (c->selected < 0) return UIE_NO_ITEM;
      *out = NumberAs<T>(c->items[c->selected].value);
      return 0;
    default:
      return UIE_TYPE_MISMATCH;
  }
}
}  // namespace

// ---- control values ----------------------------------------------------------------------

int GetCtrlVal(int panel, int control, int* value) {
  return GetNumber(panel, control, value);
}
int GetCtrlVal(int panel, int control, unsigned* value) {
  return GetNumber(panel, control, value);
}
int GetCtrlVal(int panel, int control, short* value) {
  return GetNumber(panel, control, value);
}
int GetCtrlVal(int panel, int control, unsigned short* value) {
  return GetNumber(panel, control, value);
}
int GetCtrlVal(int panel, int control, float* value) {
  return GetNumber(panel, control, value);
}
int GetCtrlVal(int panel, int control, double* value) {
  return GetNumber(panel, control, value);
}

int GetCtrlVal(int panel, int control, std::string* value) {
  if (!value) return UIE_TYPE_MISMATCH;
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = FindCtrl(panel, control, &err);
  if (!c) return err;
  if (c->type != DType::String) return UIE_TYPE_MISMATCH;
  *value = c->text;
  return 0;
}

int GetCtrlVal(int panel, int control, char* value, std::size_t size) {
  // A size of 0 leaves no room for the terminator, and size - 1 would wrap to a huge count.
  if (!value || size == 0) return UIE_TYPE_MISMATCH;
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = FindCtrl(panel, control, &err);
  if (!c) return err;
  if (c->type != DType::String) return UIE_TYPE_MISMATCH;
  // A longer text is cut without an error: with a size of 4, "hello" arrives as "hel" and the call
  // returns 0.
  size_t n = std::min(size - 1, c->text.size());
  std::memcpy(value, c->text.data(), n);
  value[n] = '\0';
  return 0;
}

// A double holds every value of the other numeric overloads exactly, so all of them can share
// SetNumber without loss.
int SetCtrlVal(int panel, int control, int value) {
  return SetNumber(panel, control, value);
}
int SetCtrlVal(int panel, int control, unsigned value) {
  return SetNumber(panel, control, value);
}
int SetCtrlVal(int panel, int control, short value) {
  return SetNumber(panel, control, value);
}
int SetCtrlVal(int panel, int control, unsigned short value) {
  return SetNumber(panel, control, value);
}
int SetCtrlVal(int panel, int control, float value) {
  return SetNumber(panel, control, value);
}
int SetCtrlVal(int panel, int control, double value) {
  return SetNumber(panel, control, value);
}
int SetCtrlVal(int panel, int control, const char* value) {
  // Must come before SetText, because building a string_view from a null pointer is undefined.
  if (!value) return UIE_TYPE_MISMATCH;
  return SetText(panel, control, value);
}
// Passes the string's full length, so embedded null characters are kept, while the overload above
// stops at the first one.
int SetCtrlVal(int panel, int control, const std::string& value) {
  return SetText(panel, control, value);
}
