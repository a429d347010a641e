// The panel model: panels loaded from the definition tables, control values, rings, arrays,
// focus, timers, menus and the operator actions the view turns clicks and keys into.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "panel/model_internal.h"
#include "panel/panel.h"
#include "panel/status.h"
#include "panel/uir_types.h"

namespace uimodel {
namespace {

// One loaded panel. In parent, active and menuBar, 0 means none. The map keeps the controls in id
// order, and a Control stays at its address until the panel is erased.
struct Panel {
  int resourceId = 0;
  int parent = 0;
  const PanelDef* def = nullptr;
  std::string title;
  bool shown = false;
  int top = 0, left = 0;
  int height = 0;  // client height when changed at run time; 0: the resource's
  std::map<int, Control> controls;
  int active = 0;
  int menuBar = 0;
};

// A group of controls on one panel. The position in members is the index that GetCtrlArrayItem
// takes.
struct Array {
  int panel = 0;
  int resourceId = 0;
  std::vector<int> members;
};

struct MenuBar {
  int panel = 0;
  // An entry without a callback holds nullptr, which keeps it apart from an id that is not in the
  // bar.
  std::map<int, MenuCallbackPtr> entries;  // every menu and item of the bar
};

// Guards the three maps and the handle counters below. It is not recursive, so callbacks and the
// observer, which may call back into the model, run only after it is released.
std::mutex gMu;
std::map<int, Panel> gPanels;
std::map<int, Array> gArrays;
std::map<int, MenuBar> gMenuBars;
// Handles start at 1, leaving 0 free for "none", and are not reused until DiscardAllPanels.
int gNextPanel = 1;
int gNextArray = 1;
int gNextMenuBar = 1;
// Atomic because it is also set and read without gMu.
std::atomic<bool> gTimersSuspended{false};

// The registry and the observer have their own locks: LoadPanel consults the registry before
// taking the model lock, and notifications run after it is released.
std::mutex gRegMu;
// std::less<> lets find take a string_view without building a string.
std::map<std::string, CtrlCallbackPtr, std::less<>> gCtrlCallbacks;
std::map<std::string, MenuCallbackPtr, std::less<>> gMenuCallbacks;
std::mutex gObsMu;
// Shared, so that a notification under way keeps its observer alive while another is installed.
std::shared_ptr<const ModelObserver> gObserver;

// The caller holds gMu, and the pointer is good only while it does.
Panel* FindPanel(int handle) {
  auto it = gPanels.find(handle);
  return it == gPanels.end() ? nullptr : &it->second;
}

// Names are resolved once, when the panel is loaded: a callback registered later does not reach
// panels already loaded. An unknown name gives nullptr, a control that calls nothing.
CtrlCallbackPtr LookupCtrlCallback(std::string_view name) {
  if (name.empty()) return nullptr;
  std::lock_guard lock(gRegMu);
  auto it = gCtrlCallbacks.find(name);
  return it == gCtrlCallbacks.end() ? nullptr : it->second;
}

MenuCallbackPtr LookupMenuCallback(std::string_view name) {
  if (name.empty()) return nullptr;
  std::lock_guard lock(gRegMu);
  auto it = gMenuCallbacks.find(name);
  return it == gMenuCallbacks.end() ? nullptr : it->second;
}

DType EffectiveType(const CtrlDef& d) {
  switch (d.kind) {
    case Kind::Toggle:
    case Kind::Latch:
    case Kind::Led:
      return DType::Int;
    case Kind::String:
    case Kind::TextBox:
    case Kind::TextMsg:
      return DType::String;
    case Kind::Command:
    case Kind::Timer:
    case Kind::Decoration:
      return DType::None;
    case Kind::Numeric:
    case Kind::Slide:
    case Kind::Ring:
      // A number needs a numeric type, so a definition with none, or with String, falls back to
      // Double.
      return d.type == DType::None || d.type == DType::String ? DType::Double : d.type;
  }
  return DType::None;
}

// Ring items as written in the definition: "label=value;label=value". The value follows the
// last '=' so that a label may itself contain one.
std::vector<Item> ParseItems(const char* spec, DType type) {
  std::vector<Item> items;
  std::string_view rest = spec ? spec : "";
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view entry = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // "a=b=3;x;y=4" gives the label "a=b" with 3 and the label "y" with 4. The entry without '='
    // is skipped and takes no index.
    size_t eq = entry.rfind('=');
    if (entry.empty() || eq == std::string_view::npos) continue;
    // strtod needs a terminated string, which a string_view does not promise. Text that is no
    // number gives 0.
    std::string value(entry.substr(eq + 1));
    items.push_back(
        {std::string(entry.substr(0, eq)), MakeNumber(type, std::strtod(value.c_str(), nullptr))});
  }
  return items;
}

// Whether the kind takes operator input at all. Dimmed and hidden are not looked at here;
// LoadPanel tests them itself when it picks the first focus.
bool Operable(const Control& c) {
  switch (c.kind) {
    case Kind::Numeric:
    case Kind::Slide:
    case Kind::Ring:
    case Kind::Toggle:
    case Kind::Latch:
    case Kind::Command:
    case Kind::String:
    case Kind::TextBox:
      return !c.def->indicator;
    default:
      return false;
  }
}

// Builds a control in its initial state from its definition row. The control keeps a pointer to
// that row, so the row must outlive it. The callback lookup takes gRegMu, and LoadPanel calls this
// before it takes gMu.
Control BuildControl(const CtrlDef& d) {
  Control c;
  c.def = &d;
  c.kind = d.kind;
  c.type = EffectiveType(d);
  c.label = d.label;
  c.tooltip = d.tooltip;
  c.onText = d.onText;
  c.offText = d.offText;
  c.dimmed = d.dimmed;
  c.visible = !d.hidden;
  c.step = d.step;
  c.precision = d.precision;
  c.interval = d.interval;
  c.enabled = d.enabled;
  c.callback = LookupCtrlCallback(d.callback);
  switch (d.kind) {
    case Kind::Numeric:
    case Kind::Slide:
      // Limits are held in the data type, so that every value the control holds lies within
      // them; "no limit" on an integer type becomes the type's own range.
      c.min = ToDouble(MakeNumber(c.type, d.min));
      c.max = ToDouble(MakeNumber(c.type, d.max));
      // Clamping works on c, so type, min and max must be set before this line.
      c.num = MakeNumber(c.type, ClampToRange(c, d.dflt));
      break;
    case Kind::Ring: {
      c.items = ParseItems(d.items, c.type);
      // The default goes through the same conversion as the item values, so the exact comparison
      // below compares like with like.
      double want = ToDouble(MakeNumber(c.type, d.dflt));
      // -1 means that the ring has no items. A default that matches no item selects the first, and
      // among equal values the earliest wins.
      c.selected = c.items.empty() ? -1 : 0;
      for (size_t i = 0; i < c.items.size(); ++i) {
        if (ToDouble(c.items[i].value) == want) {
          c.selected = static_cast<int>(i);
          break;
        }
      }
      break;
    }
    case Kind::Toggle:
    case Kind::Latch:
    case Kind::Led:
      // Any default other than 0 counts as on.
      c.num = d.dflt != 0 ? 1 : 0;
      break;
    case Kind::TextMsg:
      // A text message has no separate text: its label is what it shows.
      c.text = d.label;
      break;
    case Kind::String:
    case Kind::TextBox:
      c.text = d.text;
      break;
    default:
      break;
  }
  return c;
}

// Takes either slash as separator: "ui/main.uir" and "ui\main.uir" both give "main.uir".
std::string_view BaseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The callback of a control, looked up under the lock and called without it.
CtrlCallbackPtr CallbackOf(int panel, int control, int* err) {
  // nullptr means either no such control or a control without callback. Only err tells them apart,
  // and it is written only on failure, so the caller sets it to 0 first.
  std::lock_guard lock(gMu);
  Control* c = FindCtrl(panel, control, err);
  return c ? c->callback : nullptr;
}

// Must be called without gMu held, since the callback may use the model. Without a callback the
// result is 0, the same as from a callback that returns 0.
int Send(CtrlCallbackPtr fn, int panel, int control, int event, int d1 = 0, int d2 = 0) {
  return fn ? fn(panel, control, event, nullptr, d1, d2) : 0;
}

// The caller holds gMu. erase returns the next entry, so the loops advance only past entries that
// stay.
void EraseArraysAndBar(int panel) {
  for (auto it = gArrays.begin(); it != gArrays.end();) {
    it = it->second.panel == panel ? gArrays.erase(it) : std::next(it);
  }
  for (auto it = gMenuBars.begin(); it != gMenuBars.end();) {
    it = it->second.panel == panel ? gMenuBars.erase(it) : std::next(it);
  }
}

}  // namespace

// Gives code outside this file the lock it must hold around FindCtrl and the use of its result.
std::mutex& ModelMutex() {
  return gMu;
}

// The caller holds the model lock for as long as it uses the pointer. err is written only when
// nullptr is returned.
Control* FindCtrl(int panel, int control, int* err) {
  Panel* p = FindPanel(panel);
  if (!p) {
    *err = UIE_BAD_PANEL;
    return nullptr;
  }
  auto it = p->controls.find(control);
  if (it == p->controls.end()) {
    *err = UIE_BAD_CONTROL;
    return nullptr;
  }
  return &it->second;
}

void Notify(int panel, int control, ModelChange what) {
  std::shared_ptr<const ModelObserver> obs;
  {
    std::lock_guard lock(gObsMu);
    // Only the pointer is copied under the lock. The observer runs without it, so it may itself
    // call SetModelObserver.
    obs = gObserver;
  }
  if (obs && *obs) (*obs)(panel, control, what);
}

}  // namespace uimodel

using namespace uimodel;

// ---- registry and observer ---------------------------------------------------------------

void RegisterCtrlCallback(const char* name, CtrlCallbackPtr fn) {
  if (!name) return;
  std::lock_guard lock(gRegMu);
  // A null fn removes the name; a name registered twice keeps the later callback.
  if (fn) {
    gCtrlCallbacks[name] = fn;
  } else {
    gCtrlCallbacks.erase(std::string(name));
  }
}

void RegisterMenuCallback(const char* name, MenuCallbackPtr fn) {
  if (!name) return;
  std::lock_guard lock(gRegMu);
  if (fn) {
    gMenuCallbacks[name] = fn;
  } else {
    gMenuCallbacks.erase(std::string(name));
  }
}

void SetModelObserver(ModelObserver observer) {
  // An empty function becomes a null pointer, which turns notifications off.
  auto obs = observer ? std::make_shared<const ModelObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(gObsMu);
  gObserver = std::move(obs);
}

// ---- panels ------------------------------------------------------------------------------

int LoadPanel(int parentPanel, const char* file, int resourceId) {
  // No file is read: the name only has to end in main.uir, and the panel comes from the definition
  // tables.
  if (!file || BaseName(file) != "main.uir") return UIE_RESOURCE;
  const PanelDef* pdef = nullptr;
  for (int i = 0; i < kNumPanelDefs; ++i) {
    if (kPanelDefs[i].resourceId == resourceId) pdef = &kPanelDefs[i];
  }
  if (!pdef) return UIE_RESOURCE;

  // The panel is built completely before gMu is taken, so the registry lock is never taken inside
  // the model lock here, and other threads never see a half-built panel.
  Panel p;
  p.resourceId = resourceId;
  p.parent = parentPanel;
  p.def = pdef;
  p.title = pdef->title;
  for (int i = 0; i < kNumCtrlDefs; ++i) {
    const CtrlDef& d = kCtrlDefs[i];
    if (d.panelResource != resourceId) continue;
    p.controls[d.id] = BuildControl(d);
  }
  // Focus starts on the lowest control id that can be operated, is visible and is not dimmed; with
  // none, active stays 0.
  for (const auto& [id, c] : p.controls) {
    if (Operable(c) && c.visible && !c.dimmed) {
      p.active = id;
      break;
    }
  }
  MenuBar bar;
  int barId = 0;
  for (int i = 0; i < kNumMenuDefs; ++i) {
    const MenuDef& m = kMenuDefs[i];
    // The bar is the menu row of this panel without a parent.
    if (m.parent == 0 && m.panelResource == resourceId) barId = m.id;
  }
  if (barId) {
    // Menus hang off the bar and items off their menu; both are addressed by their own id.
    for (int i = 0; i < kNumMenuDefs; ++i) {
      const MenuDef& m = kMenuDefs[i];
      bool menu = m.parent == barId;
      bool item = false;
      for (int j = 0; j < kNumMenuDefs && !menu; ++j) {
        // An item is a row whose parent is a menu of this bar. With bar 1, menu 2 under it and
        // item 3 under 2, rows 2 and 3 are entered; a row under 3 is not.
        if (kMenuDefs[j].id == m.parent && kMenuDefs[j].parent == barId) item = true;
      }
      if (menu || item) bar.entries[m.id] = LookupMenuCallback(m.callback);
    }
  }

  std::lock_guard lock(gMu);
  // Checked under the same lock that adds the panel, so the parent cannot vanish in between, and
  // before a handle is used up. Parent 0 is a top-level panel.
  if (parentPanel != 0 && !FindPanel(parentPanel)) return UIE_BAD_PANEL;
  int handle = gNextPanel++;
  if (barId) {
    bar.panel = handle;
    p.menuBar = gNextMenuBar++;
    gMenuBars[p.menuBar] = std::move(bar);
  }
  for (int i = 0; i < kNumArrayDefs; ++i) {
    const ArrayDef& a = kArrayDefs[i];
    if (a.panelResource != resourceId) continue;
    Array arr;
    arr.panel = handle;
    arr.resourceId = a.resourceId;
    std::string_view rest = a.members ? a.members : "";
    // Members keep the order of the comma-separated list, not of the ids. Names must match
    // exactly, blanks included, and one that matches no control of this panel adds nothing.
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view name = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      for (const auto& [id, c] : p.controls) {
        if (name == c.def->constName) arr.members.push_back(id);
      }
    }
    gArrays[gNextArray++] = std::move(arr);
  }
  // Moved in last, because the loop above still reads p.controls.
  gPanels[handle] = std::move(p);
  return handle;
}

// The observer is told even when the panel was shown already. The inner block ends the lock before
// Notify, a pattern the setters below share.
int DisplayPanel(int panel) {
  {
    std::lock_guard lock(gMu);
    Panel* p = FindPanel(panel);
    if (!p) return UIE_BAD_PANEL;
    p->shown = true;
  }
  Notify(panel, 0, ModelChange::PanelShown);
  return 0;
}

int HidePanel(int panel) {
  {
    std::lock_guard lock(gMu);
    Panel* p = FindPanel(panel);
    if (!p) return UIE_BAD_PANEL;
    // Only the flag changes: the handle, values and focus stay for a later DisplayPanel.
    p->shown = false;
  }
  Notify(panel, 0, ModelChange::PanelHidden);
  return 0;
}

int DiscardPanel(int panel) {
  // Each control hears that its panel goes away, while the panel still exists.
  std::vector<std::pair<int, CtrlCallbackPtr>> discard;
  {
    // The callbacks are collected first and called after the lock is released, since they may
    // change the very map walked here.
    std::lock_guard lock(gMu);
    Panel* p = FindPanel(panel);
    if (!p) return UIE_BAD_PANEL;
    for (const auto& [id, c] : p->controls) {
      if (!c.callback) continue;
      // Suspended timers are not told of the discard either.
      if (c.kind == Kind::Timer && gTimersSuspended) continue;
      discard.emplace_back(id, c.callback);
    }
  }
  for (const auto& [id, fn] : discard) Send(fn, panel, id, EVENT_DISCARD);
  {
    std::lock_guard lock(gMu);
    // In that case the nested call has also removed the arrays and the menu bar and notified the
    // observer, so nothing is left to do.
    if (!gPanels.erase(panel)) return 0;  // a callback discarded it already
    EraseArraysAndBar(panel);
  }
  Notify(panel, 0, ModelChange::PanelHidden);
  return 0;
}

// Unlike DiscardPanel, this sends no EVENT_DISCARD and no notification.
void DiscardAllPanels() {
  {
    std::lock_guard lock(gMu);
    gPanels.clear();
    gArrays.clear();
    gMenuBars.clear();
    // The next panel gets handle 1 again, so a handle kept from before may name a different panel.
    gNextPanel = gNextArray = gNextMenuBar = 1;
    gTimersSuspended = false;
  }
  // The status line belongs to the panels: it goes with them.
  ResetStatusState();
}

int SetPanelPos(int panel, int top, int left) {
  {
    std::lock_guard lock(gMu);
    Panel* p = FindPanel(panel);
    if (!p) return UIE_BAD_PANEL;
    p->top = top;
    p->left = left;
  }
  Notify(panel, 0, ModelChange::PanelAttr);
  return 0;
}

// The text overload takes only the title and the integer overload only the height, so the type of
// value decides which attributes are accepted.
int SetPanelAttribute(int panel, int attribute, const char* value) {
  {
    std::lock_guard lock(gMu);
    Panel* p = FindPanel(panel);
    if (!p) return UIE_BAD_PANEL;
    if (attribute != ATTR_TITLE) return UIE_BAD_ATTRIBUTE;
    if (!value) return UIE_TYPE_MISMATCH;
    p->title = value;
  }
  Notify(panel, 0, ModelChange::PanelAttr);
  return 0;
}

int SetPanelAttribute(int panel, int attribute, int value) {
  {
    std::lock_guard lock(gMu);
    Panel* p = FindPanel(panel);
    if (!p) return UIE_BAD_PANEL;
    if (attribute != ATTR_HEIGHT) return UIE_BAD_ATTRIBUTE;
    // A stored height of 0 stands for the resource's own, so it cannot be set as a height.
    if (value < 1) return UIE_BAD_VALUE;
    p->height = value;
  }
  Notify(panel, 0, ModelChange::PanelAttr);
  return 0;
}

int GetPanelAttribute(int panel, int attribute, std::string* value) {
  std::lock_guard lock(gMu);
  Panel* p = FindPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  if (attribute != ATTR_TITLE) return UIE_BAD_ATTRIBUTE;
  if (!value) return UIE_TYPE_MISMATCH;
  *value = p->title;
  return 0;
}

int GetPanelAttribute(int panel, int attribute, int* value) {
  std::lock_guard lock(gMu);
  Panel* p = FindPanel(panel);
  if (!p) return UIE_BAD_PANEL;
  if (!value) return UIE_TYPE_MISMATCH;
  switch (attribute) {
    case ATTR_TOP:
      *value = p->top;
      return 0;
    case ATTR_LEFT:
      *value = p->left;
      return 0;
    // A height set at run time wins over the definition, while the width is read from the
    // definition alone.
    case ATTR_HEIGHT:
      *value = p->height > 0 ? p->height : p->def->height;
      return 0;
    case ATTR_WIDTH:
      *value = p->def->width;
      return 0;
    case ATTR_VISIBLE:
      *value = p->shown ? 1 : 0;
      return 0;
    default:
      return UIE_BAD_ATTRIBUTE;
  }
}

// An unknown handle counts as not visible rather than as an error.
bool PanelVisible(int panel) {
  std::lock_guard lock(gMu);
  Panel* p = FindPanel(panel);
  return p && p->shown;
}

int PanelResourceId(int panel) {
  std::lock_guard lock(gMu);
  Panel* p = FindPanel(panel);
  return p ? p->resourceId : UIE_BAD_PANEL;
}

// ---- control arrays ----------------------------------------------------------------------

int GetCtrlArrayFromResourceID(int panel, int arrayResourceId) {
  std::lock_guard lock(gMu);
  // Separates a panel that does not exist from one that has no such array.
  if (!FindPanel(panel)) return UIE_BAD_PANEL;
  for (const auto& [handle, a] : gArrays) {
    if (a.panel == panel && a.resourceId == arrayResourceId) return handle;
  }
  return UIE_RESOURCE;
}

int SetCtrlArrayAttribute(int array, int attribute, int value) {
  // Works on a copy, so that the lock is free while SetCtrlAttribute runs for each member.
  Array a;
  {
    std::lock_guard lock(gMu);
    auto it = gArrays.find(array);
    if (it == gArrays.end()) return UIE_RESOURCE;
    a = it->second;
  }
  int result = 0;
  for (int control : a.members) {
    int err = SetCtrlAttribute(a.panel, control, attribute, value);
    // A failing member does not stop the others. The first error is returned: results 0, -5, -7
    // would give -5.
    if (err < 0 && result == 0) result = err;
  }
  return result;
}

int GetCtrlArrayItem(int array, int index, int* panel, int* control) {
  std::lock_guard lock(gMu);
  auto it = gArrays.find(array);
  if (it == gArrays.end()) return UIE_RESOURCE;
  const Array& a = it->second;
  // Valid indexes run from 0 to size - 1, so an empty array refuses each index.
  if (index < 0 || index >= static_cast<int>(a.members.size())) return UIE_BAD_INDEX;
  // Either result may be left out by passing null.
  if (panel) *panel = a.panel;
  if (control) *control = a.members[index];
  return 0;
}

int GetNumCtrlArrayItems(int array, int* count) {
  std::lock_guard lock(gMu);
  auto it = gArrays.find(array);
  if (it == gArrays.end()) return UIE_RESOURCE;
  if (count) *count = static_cast<int>(it->second.members.size());
  return 0;
}

// ---- focus and timers --------------------------------------------------------------------

int SetActiveCtrl(int panel, int control) {
  {
    std::lock_guard lock(gMu);
    int err = 0;
    if (!FindCtrl(panel, control, &err)) return err;
    // FindPanel cannot fail here: FindCtrl has just found the panel under the same lock. Any
    // existing control is accepted, hidden or dimmed ones too.
    FindPanel(panel)->active = control;
  }
  Notify(panel, control, ModelChange::Focus);
  return 0;
}

int GetActiveCtrl(int panel) {
  std::lock_guard lock(gMu);
  Panel* p = FindPanel(panel);
  // 0 when no control has the focus.
  return p ? p->active : UIE_BAD_PANEL;
}

// A flag, not a count: one resume ends any number of suspends.
int SuspendTimerCallbacks() {
  gTimersSuspended = true;
  return 0;
}

int ResumeTimerCallbacks() {
  gTimersSuspended = false;
  return 0;
}

bool TimerCallbacksSuspended() {
  return gTimersSuspended;
}

int FireTimer(int panel, int control) {
  CtrlCallbackPtr fn = nullptr;
  {
    std::lock_guard lock(gMu);
    int err = 0;
    Control* c = FindCtrl(panel, control, &err);
    if (!c) return err;
    if (c->kind != Kind::Timer) return UIE_TYPE_MISMATCH;
    // A suspended or disabled timer is no error: the tick is dropped and not made up for later.
    if (gTimersSuspended || !c->enabled) return 0;
    fn = c->callback;
  }
  return Send(fn, panel, control, EVENT_TIMER_TICK);
}

// ---- menus -------------------------------------------------------------------------------

int GetPanelMenuBar(int panel) {
  std::lock_guard lock(gMu);
  Panel* p = FindPanel(panel);
  // 0 for a panel without a menu bar.
  return p ? p->menuBar : UIE_BAD_PANEL;
}

int CallMenuCallback(int menuBar, int menuItem) {
  MenuCallbackPtr fn = nullptr;
  int panel = 0;
  {
    std::lock_guard lock(gMu);
    auto bar = gMenuBars.find(menuBar);
    if (bar == gMenuBars.end()) return UIE_RESOURCE;
    auto entry = bar->second.entries.find(menuItem);
    // Only an id outside the bar is an error; an item without a callback returns 0 and does
    // nothing.
    if (entry == bar->second.entries.end()) return UIE_NO_ITEM;
    fn = entry->second;
    panel = bar->second.panel;
  }
  if (fn) fn(menuBar, menuItem, nullptr, panel);
  return 0;
}

// ---- operator actions --------------------------------------------------------------------

int CallCtrlCallback(int panel, int control, int event, int eventData1, int eventData2) {
  int err = 0;
  CtrlCallbackPtr fn = CallbackOf(panel, control, &err);
  if (err) return err;
  return Send(fn, panel, control, event, eventData1, eventData2);
}

int OperatorSetValue(int panel, int control, double value, bool commit) {
  CtrlCallbackPtr fn = nullptr;
  {
    std::lock_guard lock(gMu);
    int err = 0;
    Control* c = FindCtrl(panel, control, &err);
    if (!c) return err;
    if (!Operable(*c)) return UIE_TYPE_MISMATCH;  // indicators take no operator input
    const bool asTyped =
        c->def && c->def->operatorUnchecked && (c->kind == Kind::Numeric || c->kind == Kind::Slide);
    // A control marked operatorUnchecked stores the number as typed, even outside its limits. NaN
    // still goes through StoreNumber like the values of all other controls.
    if (asTyped && !std::isnan(value)) {
      c->num = MakeNumber(c->type, value);
    } else if ((err = StoreNumber(*c, value)) != 0) {
      return err;
    }
    // Taken once under the lock, so both events below reach the same callback even if handling the
    // first one discards the panel.
    fn = c->callback;
  }
  // The observer comes first, so it knows of the new value before the program's callbacks act on
  // it. What the callbacks return is ignored.
  Notify(panel, control, ModelChange::Value);
  Send(fn, panel, control, EVENT_VAL_CHANGED);
  if (commit) Send(fn, panel, control, EVENT_COMMIT);
  return 0;
}

int OperatorSetText(int panel, int control, const std::string& value, bool commit) {
  CtrlCallbackPtr fn = nullptr;
  {
    std::lock_guard lock(gMu);
    int err = 0;
    Control* c = FindCtrl(panel, control, &err);
    if (!c) return err;
    // Operable alone would let numbers, rings and buttons through, which hold no text to edit.
    if (!Operable(*c) || (c->kind != Kind::String && c->kind != Kind::TextBox)) {
      return UIE_TYPE_MISMATCH;
    }
    c->text = value;  // the operator edits the whole text, a text box included
    if (c->kind == Kind::TextBox) TrimTextBox(c->text);
    fn = c->callback;
  }
  Notify(panel, control, ModelChange::Value);
  Send(fn, panel, control, EVENT_VAL_CHANGED);
  if (commit) Send(fn, panel, control, EVENT_COMMIT);
  return 0;
}

int OperatorSelectIndex(int panel, int control, int index) {
  CtrlCallbackPtr fn = nullptr;
  {
    std::lock_guard lock(gMu);
    int err = 0;
    Control* c = FindCtrl(panel, control, &err);
    if (!c) return err;
    if (c->kind != Kind::Ring || !Operable(*c)) return UIE_TYPE_MISMATCH;
    // -1, the value of an empty ring, cannot be chosen here.
    if (index < 0 || index >= static_cast<int>(c->items.size())) return UIE_BAD_INDEX;
    c->selected = index;
    fn = c->callback;
  }
  Notify(panel, control, ModelChange::Value);
  Send(fn, panel, control, EVENT_VAL_CHANGED);
  // Picking an item is a finished choice, so the commit always follows, with no commit parameter
  // as for numbers and text.
  Send(fn, panel, control, EVENT_COMMIT);
  return 0;
}

// A toggle or latch flips and a command button only reports the click. Both send just
// EVENT_COMMIT, without the EVENT_VAL_CHANGED of the other operator actions.
int OperatorClick(int panel, int control) {
  CtrlCallbackPtr fn = nullptr;
  bool flipped = false;
  {
    std::lock_guard lock(gMu);
    int err = 0;
    Control* c = FindCtrl(panel, control, &err);
    if (!c) return err;
    if (!Operable(*c)) return UIE_TYPE_MISMATCH;
    if (c->kind == Kind::Toggle || c->kind == Kind::Latch) {
      // 0 becomes 1 and any other value becomes 0.
      c->num = NumberAs<int>(c->num) ? 0 : 1;
      flipped = true;
    } else if (c->kind != Kind::Command) {
      return UIE_TYPE_MISMATCH;
    }
    fn = c->callback;
  }
  // A command button holds no value, so the observer has nothing to hear about.
  if (flipped) Notify(panel, control, ModelChange::Value);
  Send(fn, panel, control, EVENT_COMMIT);
  return 0;
}
