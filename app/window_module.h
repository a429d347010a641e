// Loading the window side (the Qt view and Qt Widgets) when the program opens a window.
#pragma once

#include <string>

#include "ui/qt/window.h"

// Loads the module and returns its entry points; null, with *error set, when it cannot be found
// or loaded.
const WindowHooks* LoadWindowModule(std::string* error);
