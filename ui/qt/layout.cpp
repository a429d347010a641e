// Lookup of the placement tables of the four panels.
#include <cstring>

#include "panel/uir.h"
#include "ui/qt/view_internal.h"

namespace uiview {

// Searches by resource id and gives null for a panel outside the four. The tables have static
// storage, so a returned pointer can be kept.
const PanelLayout* FindPanelLayout(int panelResource) {
  static const PanelLayout* const kAll[] = {&kMainLayout, &kDebugLayout, &kHelpLayout,
                                            &kMoreLayout};
  for (const PanelLayout* p : kAll) {
    if (p->resourceId == panelResource) return p;
  }
  return nullptr;
}

namespace {

// A letter needs to be unique only within its own menu, so 'S' serves both SAVE and saveEEPROM.
const MenuKey kMenuKeys[] = {
    // menu bar
    {"MENU1", 'F', ""},
    {"EEPROM", 'E', ""},
    {"VIEW", 'V', ""},
    {"MENU1_2", 'M', ""},
    {"MENU_HELP", 'H', ""},
    // File
    {"OPEN", 'O', "Ctrl+O"},
    {"SAVE", 'S', "Ctrl+S"},
    {"EXPORT_HISTORY", 'C', ""},
    {"EXPORT_PLOTS", 'P', ""},
    {"QUIT", 'Q', ""},
    {"Exit", 'x', "Ctrl+Q"},
    // EEPROM
    {"readEEPROM", 'L', ""},
    {"saveEEPROM", 'S', ""},
    // View: Ctrl+H is the History button's own shortcut.
    {"HISTORY_WINDOW", 'H', ""},
};

struct Unit {
  int panelResource;
  const char* constName;
  const char* unit;
};
const Unit kUnits[] = {
    {PANELMAIN, "FREQUENCY", "GHz"},    {PANELMAIN, "FREQUENCY_STEP", "GHz"},
    {PANELMAIN, "DATA_AMPLITUDE", "V"}, {PANELMAIN, "DATA_AMPLITUDE_DEL", "V"},
    {PANELMAIN, "PHASE_SHIFT", "V"},    {PANELMAIN, "PHASE_SHIFT_DEL", "V"},
    {PANELMORE, "END_FREQ", "GHz"},     {PANELMORE, "STAIRCASE_INTERVAL", "s"},
    {PANELMORE, "DRIFT_VALUE", "V"},    {PANELDEBUG, "BASE_FREQ", "GHz"},
};

}  // namespace

// Both keys must match, since a control name is unique only within its panel. A control without an
// entry gets a string, never null; constName itself must not be null, as strcmp reads it.
const char* UnitOf(int panelResource, const char* constName) {
  for (const Unit& u : kUnits) {
    if (u.panelResource == panelResource && std::strcmp(u.constName, constName) == 0) {
      return u.unit;
    }
  }
  return "";
}

const MenuKey* FindMenuKey(const char* constName) {
  for (const MenuKey& k : kMenuKeys) {
    if (std::strcmp(k.constName, constName) == 0) return &k;
  }
  return nullptr;
}

QString MenuTextWithMnemonic(const char* text, char mnemonic) {
  // Qt shows "&&" as a literal ampersand. The doubling has to come before the marker is inserted,
  // or the marker would be doubled too.
  QString t = QString::fromUtf8(text).replace(QLatin1Char('&'), QLatin1String("&&"));
  if (!mnemonic) return t;
  // The exact case wins, so 'S' in "Use Settings" marks index 4 and not the "s" at index 1.
  // Without a match in either case the text stays unmarked.
  qsizetype at = t.indexOf(QLatin1Char(mnemonic));
  if (at < 0) at = t.indexOf(QLatin1Char(mnemonic), 0, Qt::CaseInsensitive);
  if (at >= 0) t.insert(at, QLatin1Char('&'));
  return t;
}

}  // namespace uiview

const CtrlLayout* FindCtrlLayout(int panelResource, const char* constName) {
  const uiview::PanelLayout* p = uiview::FindPanelLayout(panelResource);
  // The search stays inside one panel's table because names recur: TEXTMSG_9 is in both the help
  // and the More table.
  if (!p || !constName) return nullptr;
  for (int i = 0; i < p->count; ++i) {
    if (std::strcmp(p->ctrls[i].name, constName) == 0) return &p->ctrls[i];
  }
  return nullptr;
}
