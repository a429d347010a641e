// The controls of the panel resource as compile-time data, expanded from the one definition in
// uir.def, and the value type each control declares there. A table elsewhere that names a
// control by (panel resource, identifier) takes the control's C++ type from here, so a table
// that restates a type wrongly fails to compile rather than reading a float as an int.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "panel/uir.h"
#include "panel/uir_types.h"

// The parameter is not called `id`: it would replace the designator `.id` as well.
inline constexpr CtrlDef kCtrlTable[] = {
#define UIR_PANEL UIR_NONE_PANEL
#define UIR_CTRL(panel, name, ident, ...) \
  CtrlDef{.panelResource = panel, .constName = #name, .id = ident, __VA_ARGS__},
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

// The definition of one control; a (resource, identifier) that names no control is no
// constant expression, so its use at compile time fails to build.
consteval const CtrlDef& CtrlDefOf(int panelResource, int id) {
  for (const CtrlDef& d : kCtrlTable) {
    if (d.panelResource == panelResource && d.id == id) return d;
  }
  throw "no such control in the panel resource";
}

// The C++ type of a control's value: what GetCtrlVal and SetCtrlVal take for it.
template <DType T>
struct CtrlValueType;
template <>
struct CtrlValueType<DType::Int> {
  using type = int;
};
template <>
struct CtrlValueType<DType::UInt> {
  using type = unsigned;
};
template <>
struct CtrlValueType<DType::Short> {
  using type = short;
};
template <>
struct CtrlValueType<DType::UShort> {
  using type = unsigned short;
};
template <>
struct CtrlValueType<DType::Float> {
  using type = float;
};
template <>
struct CtrlValueType<DType::Double> {
  using type = double;
};
template <>
struct CtrlValueType<DType::String> {
  using type = std::string;
};

// CtrlType<PANELMAIN, PANELMAIN_DATA_AMPLITUDE> is float. A control without a value (a
// command button, a decoration) has no CtrlValueType and fails to compile.
template <int PanelResource, int Id>
using CtrlType = typename CtrlValueType<CtrlDefOf(PanelResource, Id).type>::type;

// True when T is the declared type of the control: for the static_asserts of tables that keep
// a type of their own (a file format's column, say).
template <class T, int PanelResource, int Id>
inline constexpr bool kIsCtrlType = std::is_same_v<T, CtrlType<PanelResource, Id>>;
