// Reading a control named at compile time in the type the panel resource declares for it:
// GetCtrl<PANELMAIN, PANELMAIN_DATA_AMPLITUDE>(&volts) builds only when volts is a float, so a
// local of the wrong type (an int for a float slide) fails to compile instead of reading a
// converted value.
#pragma once

#include <type_traits>

#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "panel/uir_table.h"

// The loaded panel of a panel resource.
inline int PanelHandleOf(int panelResource) {
  switch (panelResource) {
    case PANELMAIN:
      return panelMain;
    case PANELMORE:
      return panelMore;
    case PANELDEBUG:
      return panelDebug;
    case PANELHELP:
      return panelHelp;
    default:
      return -1;
  }
}

template <int PanelResource, int Id, class T>
int GetCtrl(T* value) {
  static_assert(std::is_same_v<T, CtrlType<PanelResource, Id>>,
                "a control is read in the type the panel resource declares for it");
  return GetCtrlVal(PanelHandleOf(PanelResource), Id, value);
}
