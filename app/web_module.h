// Loading the web side (the HTTP server with libmicrohttpd) when the program starts with --http.
#pragma once

#include <string>

#include "remote/web/web.h"

// Loads the module and returns its entry points; null, with *error set, when it cannot be found
// or loaded.
const WebHooks* LoadWebModule(std::string* error);
