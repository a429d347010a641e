// Loading the web side (the HTTP server with libmicrohttpd) when the program starts with --http.
#pragma once

#include <string>

#include "remote/web/web.h"

// Where the module lies, relative to the folder of the running program: beside it in a build,
// lib/prbsgen/web next to its bin/ when installed.
std::string WebModulePath(const std::string& programDir, bool installed);

// Loads the module and returns its entry points; null, with *error set, when it cannot be found
// or loaded.
const WebHooks* LoadWebModule(std::string* error);
