#include "app/history_actions.h"

#include <filesystem>
#include <string>

#include "app/shell.h"
#include "history/recorder.h"
#include "core/log.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/status.h"
#include "panel/uir.h"
#include "spi/register_image.h"
#include "spi/register_list.h"
#include "ui/qt/window.h"

namespace {

// The file the operator picks for a save; empty when the dialog was cancelled.
std::string ChooseFileToSave(const char* spec, const char* type, const char* title) {
  char path[260] = {};
  // Any other result counts as a choice, so a new name and an existing file are both accepted.
  if (FileSelectPopupEx("", spec, type, title, VAL_SAVE_BUTTON, 0, 1, path) ==
      VAL_NO_FILE_SELECTED) {
    return "";
  }
  return path;
}

// Shows the history window; a run without a window has none to show.
void ShowHistory() {
  if (const WindowHooks* window = WindowSide()) window->showHistory();
}

}  // namespace

int open_history(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) ShowHistory();
  return 0;
}

void open_history_menu(int, int, void*, int) {
  ShowHistory();
}

void ExportHistoryCsv(int, int, void*, int) {
  const std::string path = ChooseFileToSave("*.csv", ".csv", "Export the history as CSV");
  if (path.empty()) return;
  std::string why;
  if (!history::ExportCsv(history::Recorder(), path, &why)) {
    MessagePopup("Error", ("History not exported to " + path + ": " + why).c_str());
  } else {
    SetStatusText("History exported to " + path);
  }
}

void ExportHistoryPng(int, int, void*, int) {
  const std::string path = ChooseFileToSave("*.png", ".png", "Export the history plots as PNG");
  if (path.empty()) return;
  std::string why = "no window to draw the plots in";
  const WindowHooks* window = WindowSide();
  if (window == nullptr || !window->saveHistoryPng(path, &why)) {
    MessagePopup("Error", ("History plots not exported to " + path + ": " + why).c_str());
  } else {
    SetStatusText("History plots exported to " + path);
  }
}

namespace {

// An import replaces the working folder's clockregistry.csv; the one it replaces is kept as
// clockregistry.csv.bak, so a wrong file picked is undone by renaming it back. When that copy
// cannot be made the import does not happen: nothing the operator had is lost unasked.
void ImportKeepingTheOld(const std::string& path, std::string* message) {
  namespace fs = std::filesystem;
  const std::string target = kRegistryFile;
  const std::string backup = target + ".bak";
  const std::string copy = backup + ".new";
  std::error_code ec;
  const bool had = fs::is_regular_file(target, ec);
  if (had && !fs::copy_file(target, copy, fs::copy_options::overwrite_existing, ec)) {
    *message = "Not imported: the current " + target + " could not be kept as " + backup + ": " +
               ec.message();
    return;
  }
  if (!ImportRegisterList(path, target, message)) {
    fs::remove(copy, ec);
    return;
  }
  if (!had) return;
  fs::rename(copy, backup, ec);
  *message +=
      ec ? "\nThe previous " + target + " could not be kept as " + backup + ": " + ec.message()
         : "\nThe previous " + target + " is kept as " + backup + ".";
}

}  // namespace

int CB_RegisterImage(int, int control, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  std::string message;
  if (control == PANELDEBUG_IMAGE_EXPORT) {
    const std::string path =
        ChooseFileToSave("*.txt", ".txt", "Export the synthesizer's register image");
    if (path.empty()) return 0;
    ExportRegisterList(path, &message);
  } else if (control == PANELDEBUG_IMAGE_IMPORT) {
    char path[260] = {};
    if (FileSelectPopupEx("", "*.txt", "", "Import a register list as clockregistry.csv",
                          VAL_LOAD_BUTTON, 0, 0, path) != VAL_EXISTING_FILE_SELECTED) {
      return 0;
    }
    ImportKeepingTheOld(path, &message);
  } else {
    return 0;
  }
  DbugPrintf("%s\n", message.c_str());
  MessagePopup("Register image", message.c_str());
  return 0;
}
