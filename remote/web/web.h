// The web server as one table of entry points. It lives in a module of its own
// (prbsgen-web.so, with libmicrohttpd), which the program loads only when started with --http:
// a start without it maps neither the module nor the HTTP library.
#pragma once

#include <string>

struct WebHooks {
  // Listens on spec ("" for 127.0.0.1:8080, "ADDR:PORT", port 0 for one the system picks) and
  // says where on standard error. passwordFile ("" for none) holds the password that changes
  // need when the address is beyond loopback. False with *error set when the address is
  // malformed, the password file is unfit, or the port cannot be opened.
  bool (*start)(const std::string& spec, const std::string& passwordFile, std::string* error);
  // Closes every connection and the port.
  void (*stop)();
};

extern "C" const WebHooks* prbsgen_web_hooks();
constexpr const char* kWebHooksSymbol = "prbsgen_web_hooks";
