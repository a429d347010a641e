// Loading the VXI-11 module, found only beside the running program (through /proc/self/exe,
// never the environment or the current folder), as the window module is.
#include "app/load_vxi11.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "remote/vxi11_module.h"

std::string Vxi11ModulePath(const std::string& programDir, bool installed) {
  const std::filesystem::path dir(programDir);
  if (!installed) return (dir / "prbsgen-vxi11.so").string();
  return (dir.parent_path() / "lib/prbsgen/vxi11/prbsgen-vxi11.so").string();
}

std::unique_ptr<Vxi11Running> StartVxi11(const Vxi11Start& start, std::string* error) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *error = "cannot find the program's own folder: " + ec.message();
    return nullptr;
  }
  std::string path = Vxi11ModulePath(self.parent_path().string(), false);
  if (!std::filesystem::exists(path, ec)) path = Vxi11ModulePath(self.parent_path().string(), true);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *error = "cannot load the VXI-11 module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<const Vxi11Hooks* (*)()>(dlsym(module, kVxi11HooksSymbol));
  if (!entry) {
    *error = path + " is not prbsgen's VXI-11 module";
    return nullptr;
  }
  const Vxi11Hooks* hooks = entry();
  void* running = hooks->start(start, error);
  if (!running) return nullptr;
  return std::make_unique<Vxi11Running>(hooks->stop, running);  // the module stays loaded
}
