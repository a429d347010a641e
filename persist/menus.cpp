// The persist level's menu callbacks: File > Save Configuration and Open configuration, and
// the EEPROM menu's load, save and repair of the user area on the open board.
#include "persist/menus.h"

#include <sys/stat.h>

#include <string>

#include "board/config.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/status.h"
#include "persist/settings.h"
#include "persist/user_eeprom.h"
#include "usb/connection.h"

namespace {

constexpr char kConfigExtension[] = ".cfg";

// File > Open lists "*.cfg" and no hidden files: a configuration saved under another name could
// never be opened again. A name without the extension gets it added ("lab.txt" is saved as
// "lab.txt.cfg"); a hidden name is refused. Returns the name to save to, or an empty text when
// nothing is to be saved (the reason was shown, or the operator declined).
std::string ConfigurationName(const std::string& chosen) {
  const size_t slash = chosen.find_last_of('/');
  const std::string base = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  if (base.empty() || base[0] == '.') {
    MessagePopup("Error",
                 ("A configuration cannot be saved as \"" + base +
                  "\": File > Open does not list names that begin with a dot. Choose another name.")
                     .c_str());
    return "";
  }
  const size_t n = sizeof kConfigExtension - 1;
  if (base.size() > n && base.compare(base.size() - n, n, kConfigExtension) == 0) return chosen;
  const std::string named = chosen + kConfigExtension;
  // The dialog asked about replacing the name typed, not this one.
  struct stat st;
  if (lstat(named.c_str(), &st) == 0) {
    const std::string question =
        "File > Open lists only .cfg files, so the configuration is saved as " +
        named.substr(slash == std::string::npos ? 0 : slash + 1) +
        ", which exists already. Replace it?";
    // Anything but a click on "Replace" (a closed box, no answer at all) keeps the file.
    char response[1] = {};
    if (GenericMessagePopup("Save Configuration", question.c_str(), "Cancel", "Replace", "",
                            response, 0, 0, VAL_GENERIC_POPUP_NO_CTRL, VAL_GENERIC_POPUP_BTN1,
                            VAL_GENERIC_POPUP_BTN1) != VAL_GENERIC_POPUP_BTN2) {
      return "";
    }
  }
  return named;
}

}  // namespace

void FileSaveAs(int, int, void*, int) {
  char path[260] = {};
  int chosen = FileSelectPopupEx("", "*.cfg", ".cfg",
                                 "Choose a filename to save as:", VAL_SAVE_BUTTON, 0, 1, path);
  if (chosen == VAL_NO_FILE_SELECTED) return;
  const std::string target = ConfigurationName(path);
  if (target.empty()) return;
  // The operator asked for this file explicitly; a save that did not happen must not pass
  // for one that did.
  if (SaveSettings(target.c_str()) == 0) {
    const std::string message = "Unable to save configuration to " + target;
    MessagePopup("Error", message.c_str());
  } else {
    SetStatusText("Saved " + target.substr(target.find_last_of('/') + 1));
  }
}

void FileOpen(int, int, void*, int) {
  char path[260] = {};
  int chosen =
      FileSelectPopupEx("", "*.cfg", "", "Choose a file to open", VAL_LOAD_BUTTON, 0, 0, path);
  if (chosen != VAL_EXISTING_FILE_SELECTED) return;
  // A file the operator chose that did not restore completely is told, as at start-up.
  ReportRestore(RestoreSettings(path));
  InitializeConfig();
}

void writeUserEEPROM(int, int, void*, int) {
  saveUserEEPROM(panelMain, panelMore, panelDebug, OpenedHandle());
}

void readUserEEPROM(int, int, void*, int) {
  getUserEEPROM(panelMain, panelMore, panelDebug, OpenedHandle());
}

void repairUserEEPROM(int, int, void*, int) {
  repairEEPROM(panelMain, panelMore, panelDebug, OpenedHandle());
}
