// The definition tables of the panel resource, built from the one definition in uir.def.
#include "panel/uir.h"

#include "panel/uir_table.h"
#include "panel/uir_types.h"

// The UIR_NONE_* macros come from uir.h.
const PanelDef kPanelDefs[] = {
#define UIR_PANEL(name, res, title, h, w) {res, #name, title, h, w},
#define UIR_CTRL UIR_NONE_CTRL
#define UIR_ARRAY UIR_NONE_ARRAY
#define UIR_MENUBAR UIR_NONE_MENUBAR
#define UIR_MENU UIR_NONE_MENU
#define UIR_ITEM UIR_NONE_ITEM
#include "panel/uir.def"
#undef UIR_PANEL
#undef UIR_CTRL
#undef UIR_ARRAY
#undef UIR_MENUBAR
#undef UIR_MENU
#undef UIR_ITEM
};
// Counted here because only this file sees the array's full size; uir_types.h declares it without
// one.
const int kNumPanelDefs = sizeof(kPanelDefs) / sizeof(kPanelDefs[0]);

// Points at the compile-time table instead of expanding uir.def again, so run-time loops and
// compile-time type checks read the same rows.
const CtrlDef* const kCtrlDefs = kCtrlTable;
// Measured on kCtrlTable, since sizeof kCtrlDefs would give the size of a pointer.
const int kNumCtrlDefs = sizeof(kCtrlTable) / sizeof(kCtrlTable[0]);

const ArrayDef kArrayDefs[] = {
#define UIR_PANEL UIR_NONE_PANEL
#define UIR_CTRL UIR_NONE_CTRL
#define UIR_ARRAY(panel, name, res, members) {panel, #name, res, members},
#define UIR_MENUBAR UIR_NONE_MENUBAR
#define UIR_MENU UIR_NONE_MENU
#define UIR_ITEM UIR_NONE_ITEM
#include "panel/uir.def"
#undef UIR_PANEL
#undef UIR_CTRL
#undef UIR_ARRAY
#undef UIR_MENUBAR
#undef UIR_MENU
#undef UIR_ITEM
};
const int kNumArrayDefs = sizeof(kArrayDefs) / sizeof(kArrayDefs[0]);

// Pasted names must match those in UirMenus: bar MENUBAR, menu MENU1 and item OPEN give identifier
// MENUBAR_MENU1_OPEN, parent MENUBAR_MENU1 and name "OPEN". UIR_MENU_BASE takes 0, so a parent of
// 0 never names a real row.
const MenuDef kMenuDefs[] = {
#define UIR_PANEL UIR_NONE_PANEL
#define UIR_CTRL UIR_NONE_CTRL
#define UIR_ARRAY UIR_NONE_ARRAY
#define UIR_MENUBAR(panel, bar) {panel, bar, 0, #bar, "", ""},
#define UIR_MENU(bar, menu, title, cb) {0, bar##_##menu, bar, #menu, title, cb},
#define UIR_ITEM(bar, menu, item, text, cb) \
  {0, bar##_##menu##_##item, bar##_##menu, #item, text, cb},
#include "panel/uir.def"
#undef UIR_PANEL
#undef UIR_CTRL
#undef UIR_ARRAY
#undef UIR_MENUBAR
#undef UIR_MENU
#undef UIR_ITEM
};
const int kNumMenuDefs = sizeof(kMenuDefs) / sizeof(kMenuDefs[0]);
