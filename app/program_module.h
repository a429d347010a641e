// The program's modules (the window, the web page, VXI-11, mDNS): each a shared object loaded
// only when its option asks for it, looked for only beside the running program (found through
// /proc/self/exe, never through the environment or the current folder), so nothing but the
// built or installed module can be loaded into the program.
#pragma once

#include <dlfcn.h>

#include <string>

// Where a module is: beside the program in a build, under the installation's lib folder
// (installedDir, "lib/prbsgen/web") when installed.
std::string ProgramModulePath(const std::string& programDir, const char* file,
                              const char* installedDir, bool installed);

// Opens the module (every symbol bound now, so a module that does not fit the program fails
// here with a message, not later in the middle of a click); it stays loaded for the program's
// life. nullptr with the reason in *error; `what` names it there ("web").
void* OpenProgramModule(const char* what, const char* file, const char* installedDir,
                        std::string* error);

// The module's hooks, from its entry point `symbol`.
template <class Hooks>
const Hooks* LoadProgramModule(const char* what, const char* file, const char* installedDir,
                               const char* symbol, std::string* error) {
  void* module = OpenProgramModule(what, file, installedDir, error);
  if (module == nullptr) return nullptr;
  auto entry = reinterpret_cast<const Hooks* (*)()>(dlsym(module, symbol));
  if (entry == nullptr) {
    *error = std::string(file) + " is not prbsgen's " + what + " module";
    return nullptr;
  }
  return entry();
}
