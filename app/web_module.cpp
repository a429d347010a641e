// Loading the web module, as the window module is loaded: only from beside the running program
// (found through /proc/self/exe, never through the environment or the current folder).
#include "app/web_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace {
constexpr const char* kWebModuleName = "prbsgen-web.so";
constexpr const char* kWebModuleDir = "lib/prbsgen/web";
}  // namespace

std::string WebModulePath(const std::string& programDir, bool installed) {
  const std::filesystem::path dir(programDir);
  if (!installed) return (dir / kWebModuleName).string();
  return (dir.parent_path() / kWebModuleDir / kWebModuleName).string();
}

const WebHooks* LoadWebModule(std::string* error) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *error = "cannot find the program's own folder: " + ec.message();
    return nullptr;
  }
  const std::string programDir = self.parent_path().string();
  std::string path = WebModulePath(programDir, false);
  if (!std::filesystem::exists(path, ec)) path = WebModulePath(programDir, true);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *error = "cannot load the web module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<const WebHooks* (*)()>(dlsym(module, kWebHooksSymbol));
  if (!entry) {
    *error = path + " is not prbsgen's web module";
    return nullptr;
  }
  return entry();  // the module stays loaded for the program's life
}
