// Binds the callback names the panel resource uses to the functions that implement them.
#include "app/debug_panel.h"
#include "app/history_actions.h"
#include "app/list_actions.h"
#include "app/shell.h"
#include "app/supervisor.h"
#include "clock/entry.h"
#include "clock/list.h"
#include "clock/plan.h"
#include "panel/panel.h"
#include "persist/settings.h"
#include "persist/user_eeprom.h"
#include "signal/dac.h"
#include "signal/drift.h"
#include "signal/pattern.h"
#include "signal/switch.h"
#include "spi/lmx2820.h"

// Control and menu callbacks have different function types and separate registration calls, hence
// the two tables. The string in a row is the key and has to match the resource's spelling letter
// for letter, whereas the function behind it could be renamed freely. A new handler needs a row in
// the table that fits its signature.
void RegisterAllCallbacks() {
  // The key carries no namespace: CB_ListTimer is registered under its bare name although the
  // function is list::CB_ListTimer.
  static const struct {
    const char* name;
    CtrlCallbackPtr fn;
  } kCtrl[] = {
      {"CB_DataSelect", CB_DataSelect},
      {"CB_DAC", CB_DAC},
      {"CB_VernierSelect", CB_VernierSelect},
      {"OUT_POWER", OUT_POWER},
      {"CB_DIVIDER", CB_DIVIDER},
      {"DIVIDER_RESET", DIVIDER_RESET},
      {"PRBS_RESET", PRBS_RESET},
      {"CB_FREQ", CB_FREQ},
      {"CB_UpdateMore", CB_UpdateMore},
      {"CB_Staircase", CB_Staircase},
      {"CB_ListTimer", list::CB_ListTimer},
      {"open_list", open_list},
      {"CB_DRIFT", CB_DRIFT},
      {"CB_PLL_Param", CB_PLL_Param},
      {"CB_PLL_WR", CB_PLL_WR},
      {"CB_PLL_RD", CB_PLL_RD},
      {"CB_Debug", CB_Debug},
      {"CBTimer_DEBUG", CBTimer_DEBUG},
      {"CB_EnableEasterEggs", CB_EnableEasterEggs},
      {"open_debug_panel", open_debug_panel},
      {"open_history", open_history},
      {"CB_RegisterImage", CB_RegisterImage},
      {"CBTimer", CBTimer},
      {"ExitAll", ExitAll},
      {"HELP_F1", HELP_F1},
      {"open_user_guide", open_user_guide},
      {"quitpanel", quitpanel},
  };
  // A function of the control type does not convert to MenuCallbackPtr, so a row put in the wrong
  // table fails to compile.
  static const struct {
    const char* name;
    MenuCallbackPtr fn;
  } kMenu[] = {
      {"FileOpen", FileOpen},
      {"FileSaveAs", FileSaveAs},
      {"file_quit", file_quit},
      {"file_exit", file_exit},
      {"readUserEEPROM", readUserEEPROM},
      {"writeUserEEPROM", writeUserEEPROM},
      {"repairUserEEPROM", repairUserEEPROM},
      {"open_more_panel_menu", open_more_panel_menu},
      {"open_help_panel", open_help_panel},
      {"open_history_menu", open_history_menu},
      {"open_list_menu", open_list_menu},
      {"ExportHistoryCsv", ExportHistoryCsv},
      {"ExportHistoryPng", ExportHistoryPng},
  };
  // The names are string literals in static tables, so their pointers stay valid until the program
  // ends, however long they are held.
  for (const auto& c : kCtrl) RegisterCtrlCallback(c.name, c.fn);
  for (const auto& m : kMenu) RegisterMenuCallback(m.name, m.fn);
}
