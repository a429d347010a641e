// Loading the window side (the Qt view and Qt Widgets) when the program opens a window.
#pragma once

#include <string>

#include "ui/qt/window.h"

// Where the module lies, relative to the folder of the running program: beside it in a build,
// PRBS_WINDOW_MODULE_DIR (lib/prbsgen/window) next to its bin/ when installed.
std::string WindowModulePath(const std::string& programDir, bool installed);

// Loads the module and returns its entry points; null, with *error set, when it cannot be found
// or loaded.
const WindowHooks* LoadWindowModule(std::string* error);
