// Control attributes and ring items of the panel model.
#include <string>

#include "panel/model_internal.h"
#include "panel/panel.h"

using namespace uimodel;

namespace {

// Reads and writes control attributes and the items of ring controls. An attribute call first
// passes Lookup, which finds the control and refuses an attribute that its kind lacks or that the
// chosen overload cannot carry. Numbers then travel as double through SetNumericAttr and
// GetNumericAttr, while texts are reached through TextAttr; ring calls start with FindRing
// instead. Controls are touched only under ModelMutex. A setter notes what changed in a local flag
// or by its path, leaves the locked block and then calls Notify, which must run without the lock.
enum class AttrType { Int, Double, String };

// Leaves *t unset for an attribute it does not know, so a caller must test the result before
// reading it. On/off attributes such as ATTR_DIMMED count as Int.
bool AttrTypeOf(int attribute, AttrType* t) {
  switch (attribute) {
    case ATTR_DIMMED:
    case ATTR_VISIBLE:
    case ATTR_LEFT:
    case ATTR_TOP:
    case ATTR_WIDTH:
    case ATTR_HEIGHT:
    case ATTR_TEXT_POINT_SIZE:
    case ATTR_TEXT_BGCOLOR:
    case ATTR_DATA_TYPE:
    case ATTR_PRECISION:
    case ATTR_DIG_DISP_LEFT:
    case ATTR_DIG_DISP_WIDTH:
    case ATTR_ENABLED:
      *t = AttrType::Int;
      return true;
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE:
    case ATTR_INCR_VALUE:
    case ATTR_INTERVAL:
      *t = AttrType::Double;
      return true;
    case ATTR_LABEL_TEXT:
    case ATTR_TOOLTIP_TEXT:
    case ATTR_ON_TEXT:
    case ATTR_OFF_TEXT:
      *t = AttrType::String;
      return true;
    default:
      return false;  // ATTR_TITLE belongs to panels
  }
}

// Decides which kinds answer ATTR_DATA_TYPE; for a Command, Timer or Decoration the attribute is
// refused.
bool HasValue(Kind k) {
  return k != Kind::Command && k != Kind::Timer && k != Kind::Decoration;
}

// Whether the control kind has the attribute at all.
bool Applies(const Control& c, int attribute) {
  bool numeric = c.kind == Kind::Numeric || c.kind == Kind::Slide;
  switch (attribute) {
    case ATTR_INTERVAL:
    case ATTR_ENABLED:
      return c.kind == Kind::Timer;
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE:
    case ATTR_INCR_VALUE:
    case ATTR_PRECISION:
      return numeric;
    case ATTR_DIG_DISP_LEFT:
    case ATTR_DIG_DISP_WIDTH:
      return c.kind == Kind::Slide;
    case ATTR_ON_TEXT:
    case ATTR_OFF_TEXT:
      return c.kind == Kind::Toggle;
    case ATTR_DATA_TYPE:
      return HasValue(c.kind);
    case ATTR_LABEL_TEXT:
      return c.kind != Kind::Timer && c.kind != Kind::Decoration;
    // Position, size, visibility, dimming, text look and tooltip exist for every kind but Timer,
    // decorations included. A timer is thus left with ATTR_INTERVAL and ATTR_ENABLED alone.
    default:
      return c.kind != Kind::Timer;
  }
}

int DataTypeCode(DType t) {
  switch (t) {
    case DType::Int:
      return VAL_INTEGER;
    case DType::UInt:
      return VAL_UNSIGNED_INTEGER;
    case DType::Short:
      return VAL_SHORT_INTEGER;
    case DType::UShort:
      return VAL_UNSIGNED_SHORT_INTEGER;
    case DType::Float:
      return VAL_FLOAT;
    case DType::Double:
      return VAL_DOUBLE;
    case DType::String:
      return VAL_STRING;
    default:
      return VAL_NO_TYPE;
  }
}

// Looks the control up and checks that it has the attribute in the wanted form.
Control* Lookup(int panel, int control, int attribute, bool numeric, int* err) {
  // FindCtrl needs the lock, so callers take ModelMutex first and keep it for as long as they use
  // the returned pointer.
  Control* c = FindCtrl(panel, control, err);
  if (!c) return nullptr;
  AttrType t;
  // The order matters: Applies ends in a permissive default, so an unknown attribute has to be
  // stopped by AttrTypeOf before it gets there.
  if (!AttrTypeOf(attribute, &t) || !Applies(*c, attribute)) {
    *err = UIE_BAD_ATTRIBUTE;
    return nullptr;
  }
  // True when form and request disagree: a String attribute asked for as a number, or an Int or
  // Double one asked for as text. Int and Double are not told apart, so ATTR_INTERVAL can be set
  // through the int overload too.
  if ((t == AttrType::String) == numeric) {
    *err = UIE_TYPE_MISMATCH;
    return nullptr;
  }
  return c;
}

// Serves both the int and the double overload. Every refusal returns before anything is stored, so
// a failed call leaves the control as it was and notifies nobody.
int SetNumericAttr(int panel, int control, int attribute, double v) {
  bool valueChanged = false;
  {
    std::lock_guard lock(ModelMutex());
    int err = 0;
    Control* c = Lookup(panel, control, attribute, true, &err);
    if (!c) return err;
    if (std::isnan(v)) return UIE_BAD_VALUE;
    // The fraction is dropped and large values saturate: 2.9 gives 2, and 1e12 gives the largest
    // int. NaN has already been refused, so it cannot slip in here as 0.
    int iv = CCast<int>(v);
    switch (attribute) {
      case ATTR_DIMMED:
        // Flags test v and not iv, so 0.5 switches the flag on although iv is 0.
        c->dimmed = v != 0;
        break;
      case ATTR_VISIBLE:
        c->visible = v != 0;
        break;
      case ATTR_LEFT:
        c->left = iv;
        break;
      case ATTR_TOP:
        c->top = iv;
        break;
      case ATTR_WIDTH:
        c->width = iv;
        break;
      case ATTR_HEIGHT:
        c->height = iv;
        break;
      case ATTR_TEXT_POINT_SIZE:
        c->pointSize = iv;
        break;
      case ATTR_TEXT_BGCOLOR:
        c->bgColor = iv;
        break;
      case ATTR_DIG_DISP_LEFT:
        c->digLeft = iv;
        break;
      case ATTR_DIG_DISP_WIDTH:
        c->digWidth = iv;
        break;
      case ATTR_ENABLED:
        c->enabled = v != 0;
        break;
      case ATTR_DATA_TYPE:
        return UIE_BAD_ATTRIBUTE;  // read only
      case ATTR_PRECISION:
        // The check sees the truncated number, so 15.9 is accepted as 15 and 16 is refused.
        if (iv < 0 || iv > 15) return UIE_BAD_VALUE;
        c->precision = iv;
        break;
      case ATTR_INCR_VALUE:
        if (!std::isfinite(v)) return UIE_BAD_VALUE;
        c->step = v;
        break;
      case ATTR_INTERVAL:
        // A timer must wait for something: no interval of zero, a negative or infinite one.
        if (!(v > 0) || !std::isfinite(v)) return UIE_BAD_VALUE;
        c->interval = v;
        break;
      case ATTR_MAX_VALUE:
      case ATTR_MIN_VALUE: {
        // A limit is held in the control's type; the value is brought back into the range.
        double limit = ToDouble(MakeNumber(c->type, v));
        bool isMax = attribute == ATTR_MAX_VALUE;
        // Keeps min <= max, with equal limits allowed. In a range of 0 to 10 a new minimum of 20
        // is refused, so a caller moving the range to 20 to 30 must raise the maximum first.
        if (isMax ? limit < c->min : limit > c->max) return UIE_BAD_VALUE;
        (isMax ? c->max : c->min) = limit;
        // The new limit is already stored, so ClampToRange works with it. With a value of 80 and
        // the maximum lowered to 50, the value becomes 50 and valueChanged is set; a limit that
        // still contains the value leaves it false.
        double old = ToDouble(c->num);
        c->num = MakeNumber(c->type, ClampToRange(*c, old));
        valueChanged = ToDouble(c->num) != old;
        break;
      }
      default:
        return UIE_BAD_ATTRIBUTE;
    }
  }
  // The lock is released by now. The mutex is not recursive, so an observer that read the control
  // back while it was still held would lock it a second time on the same thread.
  Notify(panel, control, ModelChange::Attribute);
  if (valueChanged) Notify(panel, control, ModelChange::Value);
  return 0;
}

template <class T>
int GetNumericAttr(int panel, int control, int attribute, T* value) {
  if (!value) return UIE_TYPE_MISMATCH;
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = Lookup(panel, control, attribute, true, &err);
  if (!c) return err;
  double v = 0;
  switch (attribute) {
    case ATTR_DIMMED:
      v = c->dimmed;
      break;
    case ATTR_VISIBLE:
      v = c->visible;
      break;
    case ATTR_LEFT:
      v = c->left;
      break;
    case ATTR_TOP:
      v = c->top;
      break;
    case ATTR_WIDTH:
      v = c->width;
      break;
    case ATTR_HEIGHT:
      v = c->height;
      break;
    case ATTR_TEXT_POINT_SIZE:
      v = c->pointSize;
      break;
    case ATTR_TEXT_BGCOLOR:
      v = c->bgColor;
      break;
    case ATTR_DATA_TYPE:
      v = DataTypeCode(c->type);
      break;
    case ATTR_MAX_VALUE:
      // A control without a set maximum holds HUGE_VAL, which an int reader receives as the
      // largest int; the open minimum likewise arrives as the smallest.
      v = c->max;
      break;
    case ATTR_MIN_VALUE:
      v = c->min;
      break;
    case ATTR_INCR_VALUE:
      v = c->step;
      break;
    case ATTR_PRECISION:
      v = c->precision;
      break;
    case ATTR_DIG_DISP_LEFT:
      v = c->digLeft;
      break;
    case ATTR_DIG_DISP_WIDTH:
      v = c->digWidth;
      break;
    case ATTR_INTERVAL:
      v = c->interval;
      break;
    case ATTR_ENABLED:
      v = c->enabled;
      break;
    default:
      return UIE_BAD_ATTRIBUTE;
  }
  *value = CCast<T>(v);
  return 0;
}

// The string attribute a text attribute names; a text message's label is the text it shows.
std::string* TextAttr(Control& c, int attribute) {
  // The result points into the control, so it may be used only while the lock is held.
  switch (attribute) {
    case ATTR_LABEL_TEXT:
      return c.kind == Kind::TextMsg ? &c.text : &c.label;
    case ATTR_TOOLTIP_TEXT:
      return &c.tooltip;
    case ATTR_ON_TEXT:
      return &c.onText;
    case ATTR_OFF_TEXT:
      return &c.offText;
    // Callers dereference the result unchecked. That holds because Lookup with numeric false
    // passes just the four attributes handled above.
    default:
      return nullptr;
  }
}

// Gives the ring functions their common entry check, with the lock held: a bad handle keeps the
// error from FindCtrl, and any other kind of control is a type mismatch.
Control* FindRing(int panel, int control, int* err) {
  Control* c = FindCtrl(panel, control, err);
  if (c && c->kind != Kind::Ring) {
    *err = UIE_TYPE_MISMATCH;
    return nullptr;
  }
  return c;
}

}  // namespace

// ---- attributes --------------------------------------------------------------------------

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  return SetNumericAttr(panel, control, attribute, value);
}

int SetCtrlAttribute(int panel, int control, int attribute, double value) {
  return SetNumericAttr(panel, control, attribute, value);
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* value) {
  bool isText = false;
  {
    std::lock_guard lock(ModelMutex());
    int err = 0;
    Control* c = Lookup(panel, control, attribute, false, &err);
    if (!c) return err;
    // Tested after Lookup, so a bad handle or attribute is reported ahead of a null text.
    if (!value) return UIE_TYPE_MISMATCH;
    *TextAttr(*c, attribute) = value;
    // The label of a text message is the same string that GetCtrlVal returns, so changing it is
    // also a change of value.
    isText = c->kind == Kind::TextMsg && attribute == ATTR_LABEL_TEXT;
  }
  Notify(panel, control, ModelChange::Attribute);
  if (isText) Notify(panel, control, ModelChange::Value);
  return 0;
}

int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
  return GetNumericAttr(panel, control, attribute, value);
}

int GetCtrlAttribute(int panel, int control, int attribute, double* value) {
  return GetNumericAttr(panel, control, attribute, value);
}

int GetCtrlAttribute(int panel, int control, int attribute, std::string* value) {
  if (!value) return UIE_TYPE_MISMATCH;
  // Held until the string has been copied, so a writer on another thread cannot change it halfway.
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = Lookup(panel, control, attribute, false, &err);
  if (!c) return err;
  *value = *TextAttr(*c, attribute);
  return 0;
}

// ---- rings -------------------------------------------------------------------------------

int InsertListItem(int panel, int control, int index, const char* label, int value) {
  bool selectionMoved = false;
  {
    std::lock_guard lock(ModelMutex());
    int err = 0;
    Control* c = FindRing(panel, control, &err);
    if (!c) return err;
    if (!label) return UIE_TYPE_MISMATCH;
    int n = static_cast<int>(c->items.size());
    if (index == -1) index = n;
    // An index equal to n is valid and appends, which is also what -1 has just been turned into.
    if (index < 0 || index > n) return UIE_BAD_INDEX;
    // The value is held in the ring's data type: 70000 put into a Short ring is stored as 32767
    // and reads back as that.
    c->items.insert(c->items.begin() + index, Item{label, MakeNumber(c->type, value)});
    // A ring always shows an item: the first one inserted becomes the selection; later
    // insertions keep the same item selected.
    if (c->selected < 0) {
      c->selected = 0;
      selectionMoved = true;
    } else if (index <= c->selected) {
      // With item 1 selected, an insertion at 0 or 1 moves it to place 2, while one at 2 leaves it
      // at 1.
      ++c->selected;
    }
  }
  Notify(panel, control, ModelChange::Items);
  // Later insertions may shift the selected index but not the selected value, so they report Items
  // alone.
  if (selectionMoved) Notify(panel, control, ModelChange::Value);
  return 0;
}

// Overwrites label and value of an existing item. There is no -1 shorthand here, and an empty ring
// refuses every index.
int ReplaceListItem(int panel, int control, int index, const char* label, int value) {
  bool selectedChanged = false;
  {
    std::lock_guard lock(ModelMutex());
    int err = 0;
    Control* c = FindRing(panel, control, &err);
    if (!c) return err;
    if (!label) return UIE_TYPE_MISMATCH;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return UIE_BAD_INDEX;
    c->items[index] = Item{label, MakeNumber(c->type, value)};
    // The selection stays at its index, so replacing that item gives the ring a new value. It is
    // reported even if the new item equals the old one.
    selectedChanged = index == c->selected;
  }
  Notify(panel, control, ModelChange::Items);
  if (selectedChanged) Notify(panel, control, ModelChange::Value);
  return 0;
}

int GetNumListItems(int panel, int control, int* count) {
  if (!count) return UIE_TYPE_MISMATCH;
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = FindRing(panel, control, &err);
  if (!c) return err;
  *count = static_cast<int>(c->items.size());
  return 0;
}

int GetLabelFromIndex(int panel, int control, int index, std::string* label) {
  if (!label) return UIE_TYPE_MISMATCH;
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = FindRing(panel, control, &err);
  if (!c) return err;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return UIE_BAD_INDEX;
  *label = c->items[index].label;
  return 0;
}

int GetValueFromIndex(int panel, int control, int index, int* value) {
  if (!value) return UIE_TYPE_MISMATCH;
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = FindRing(panel, control, &err);
  if (!c) return err;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return UIE_BAD_INDEX;
  *value = NumberAs<int>(c->items[index].value);
  return 0;
}

// An empty ring is not an error here, whereas GetCtrlVal answers UIE_NO_ITEM for it.
int GetCtrlIndex(int panel, int control, int* index) {
  if (!index) return UIE_TYPE_MISMATCH;
  std::lock_guard lock(ModelMutex());
  int err = 0;
  Control* c = FindRing(panel, control, &err);
  if (!c) return err;
  *index = c->selected;  // -1 while the ring has no item
  return 0;
}

// Can move the selection but not clear it, since -1 is refused. Choosing the item already selected
// still notifies.
int SetCtrlIndex(int panel, int control, int index) {
  {
    std::lock_guard lock(ModelMutex());
    int err = 0;
    Control* c = FindRing(panel, control, &err);
    if (!c) return err;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return UIE_BAD_INDEX;
    c->selected = index;
  }
  Notify(panel, control, ModelChange::Value);
  return 0;
}
