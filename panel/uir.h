// Identifier constants of the panel resource, generated from the one definition in uir.def.
// Panels by their names (value = resource number); controls as PANEL_CONTROL (for example
// PANELMAIN_FREQUENCY, value = control identifier); control arrays by their names (value =
// resource number); the menu bar by its name, menus as BAR_MENU and items as BAR_MENU_ITEM.
#pragma once

#define UIR_NONE_PANEL(name, res, title, h, w)
#define UIR_NONE_CTRL(panel, name, id, ...)
#define UIR_NONE_ARRAY(panel, name, res, members)
#define UIR_NONE_MENUBAR(panel, bar)
#define UIR_NONE_MENU(bar, menu, title, cb)
#define UIR_NONE_ITEM(bar, menu, item, text, cb)

enum UirPanels {
#define UIR_PANEL(name, res, title, h, w) name = res,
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

enum UirControls {
#define UIR_PANEL UIR_NONE_PANEL
#define UIR_CTRL(panel, name, id, ...) panel##_##name = id,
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

enum UirArrays {
#define UIR_PANEL UIR_NONE_PANEL
#define UIR_CTRL UIR_NONE_CTRL
#define UIR_ARRAY(panel, name, res, members) name = res,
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

// Menu identifiers are numbered in resource order: the bar, then each menu followed by its
// items.
enum UirMenus {
  UIR_MENU_BASE = 0,
#define UIR_PANEL UIR_NONE_PANEL
#define UIR_CTRL UIR_NONE_CTRL
#define UIR_ARRAY UIR_NONE_ARRAY
#define UIR_MENUBAR(panel, bar) bar,
#define UIR_MENU(bar, menu, title, cb) bar##_##menu,
#define UIR_ITEM(bar, menu, item, text, cb) bar##_##menu##_##item,
#include "panel/uir.def"
#undef UIR_PANEL
#undef UIR_CTRL
#undef UIR_ARRAY
#undef UIR_MENUBAR
#undef UIR_MENU
#undef UIR_ITEM
};
