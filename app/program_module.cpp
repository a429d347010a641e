/*
 * Turns a module's file name into a dlopen handle, trying the running executable's folder first
 * and the installed path only when no file exists there.
 */
#include "app/program_module.h"

#include <filesystem>
#include <system_error>

std::string ProgramModulePath(const std::string& programDir, const char* file,
                              const char* installedDir, bool installed) {
  const std::filesystem::path dir(programDir);
  if (!installed) return (dir / file).string();
  // With programDir "/opt/x/bin" and installedDir "lib/prbsgen/web", this gives
  // "/opt/x/lib/prbsgen/web/" plus the file name.
  return (dir.parent_path() / installedDir / file).string();
}

void* OpenProgramModule(const char* what, const char* file, const char* installedDir,
                        std::string* error) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *error = "cannot find the program's own folder: " + ec.message();
    return nullptr;
  }
  const std::string programDir = self.parent_path().string();
  std::string path = ProgramModulePath(programDir, file, installedDir, false);
  // A failed check counts as absent, so a later error names the installed path.
  if (!std::filesystem::exists(path, ec)) {
    path = ProgramModulePath(programDir, file, installedDir, true);
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror clears its message when read, so it is called once.
    const char* why = dlerror();
    *error = std::string("cannot load the ") + what + " module " + path + ": " +
             (why ? why : "unknown error");
  }
  return module;
}
