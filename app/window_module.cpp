// Loading the window module. It is looked for only beside the running program (found through
// /proc/self/exe, never through the environment or the current folder), so nothing but the
// installed or built module can be loaded into the program.
#include "app/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef PRBS_WINDOW_MODULE_NAME
#define PRBS_WINDOW_MODULE_NAME "prbsgen-window.so"
#endif
#ifndef PRBS_WINDOW_MODULE_DIR
#define PRBS_WINDOW_MODULE_DIR "lib/prbsgen/window"
#endif

std::string WindowModulePath(const std::string& programDir, bool installed) {
  const std::filesystem::path dir(programDir);
  if (!installed) return (dir / PRBS_WINDOW_MODULE_NAME).string();
  return (dir.parent_path() / PRBS_WINDOW_MODULE_DIR / PRBS_WINDOW_MODULE_NAME).string();
}

const WindowHooks* LoadWindowModule(std::string* error) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *error = "cannot find the program's own folder: " + ec.message();
    return nullptr;
  }
  const std::string programDir = self.parent_path().string();
  // A build keeps the module beside the program; an installation under lib/prbsgen/window.
  std::string path = WindowModulePath(programDir, false);
  if (!std::filesystem::exists(path, ec)) path = WindowModulePath(programDir, true);
  // Every symbol now: a module that does not fit the program fails here with a message, not
  // later in the middle of a click.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *error = "cannot load the window module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<const WindowHooks* (*)()>(dlsym(module, kWindowHooksSymbol));
  if (!entry) {
    *error = path + " is not prbsgen's window module";
    return nullptr;
  }
  return entry();  // the module stays loaded for the program's life
}
