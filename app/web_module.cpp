// Loading the web module, as the window module is loaded: only from beside the running program
// (found through /proc/self/exe, never through the environment or the current folder).
#include "app/web_module.h"

#include "app/program_module.h"

namespace {
constexpr const char* kWebModuleName = "prbsgen-web.so";
constexpr const char* kWebModuleDir = "lib/prbsgen/web";
}  // namespace

const WebHooks* LoadWebModule(std::string* error) {
  return LoadProgramModule<WebHooks>("web", kWebModuleName, kWebModuleDir, kWebHooksSymbol, error);
}
