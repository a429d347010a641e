// Lookup of the placement tables of the four panels.
#include <cstring>

#include "panel/uir.h"
#include "ui/qt/view_internal.h"

namespace uiview {

// The result points into static tables, so the caller never frees it; an unknown resource gives
// null.
const PanelLayout* FindPanelLayout(int panelResource) {
  static const PanelLayout* const kAll[] = {&kMainLayout, &kDebugLayout, &kHelpLayout,
                                            &kMoreLayout};
  for (const PanelLayout* p : kAll) {
    if (p->resourceId == panelResource) return p;
  }
  return nullptr;
}

}  // namespace uiview

// Control names repeat between panels (DECORATION is in both the main and the debug table), so the
// panel is settled first.
const CtrlLayout* FindCtrlLayout(int panelResource, const char* constName) {
  const uiview::PanelLayout* p = uiview::FindPanelLayout(panelResource);
  if (!p || !constName) return nullptr;
  for (int i = 0; i < p->count; ++i) {
    if (std::strcmp(p->ctrls[i].name, constName) == 0) return &p->ctrls[i];
  }
  return nullptr;
}
