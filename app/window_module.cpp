// Loading the window module. It is looked for only beside the running program (found through
// /proc/self/exe, never through the environment or the current folder), so nothing but the
// installed or built module can be loaded into the program.
#include "app/window_module.h"

#include "app/program_module.h"

#ifndef PRBS_WINDOW_MODULE_NAME
#define PRBS_WINDOW_MODULE_NAME "prbsgen-window.so"
#endif
#ifndef PRBS_WINDOW_MODULE_DIR
#define PRBS_WINDOW_MODULE_DIR "lib/prbsgen/window"
#endif

const WindowHooks* LoadWindowModule(std::string* error) {
  return LoadProgramModule<WindowHooks>("window", PRBS_WINDOW_MODULE_NAME, PRBS_WINDOW_MODULE_DIR,
                                        kWindowHooksSymbol, error);
}
