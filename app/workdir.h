// The working folder: where the program keeps settings.cfg and looks first for
// clockregistry.csv. The program makes it its current folder at start-up, so every file name
// it uses without a folder is found there.
#pragma once

#include <string>

struct WorkDir {
  std::string path;             // absolute
  std::string reason;           // how it was chosen, for the log
  bool explicitChoice = false;  // named by the operator (--workdir or PRBSGEN_WORKDIR)
};

// What the choice depends on, gathered from the process (FromProcess) or given by tests.
struct WorkDirInputs {
  std::string option;       // --workdir, empty when not given
  std::string envWorkdir;   // PRBSGEN_WORKDIR
  std::string cwd;          // the current folder
  std::string xdgDataHome;  // XDG_DATA_HOME
  std::string home;         // the home folder
  static WorkDirInputs FromProcess(const std::string& option);
};

// --workdir DIR, else PRBSGEN_WORKDIR, else the current folder when it already holds
// settings.cfg or clockregistry.csv, else $XDG_DATA_HOME/prbsgen ($XDG_DATA_HOME defaulting to
// ~/.local/share). Relative names are taken from the current folder.
WorkDir ChooseWorkDir(const WorkDirInputs& in);

// Makes the folder the current one. The default folder is created on first use; a folder the
// operator named must exist. False with *error set otherwise.
bool EnterWorkDir(const WorkDir& dir, std::string* error);
