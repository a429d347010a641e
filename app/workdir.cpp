#include "app/workdir.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "persist/settings.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Absolute(const std::string& path, const std::string& cwd) {
  const fs::path p(path);
  return (p.is_absolute() ? p : fs::path(cwd) / p).lexically_normal().string();
}

// The name alone, no trailing slash: "/srv/lab/" and "/srv/lab" are one folder.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

}  // namespace

WorkDirInputs WorkDirInputs::FromProcess(const std::string& option) {
  WorkDirInputs in;
  in.option = option;
  in.envWorkdir = Env("PRBSGEN_WORKDIR");
  std::error_code ec;
  in.cwd = fs::current_path(ec).string();
  in.xdgDataHome = Env("XDG_DATA_HOME");
  in.home = Env("HOME");
  if (in.home.empty()) {
    if (const passwd* pw = getpwuid(getuid())) in.home = pw->pw_dir;
  }
  return in;
}

WorkDir ChooseWorkDir(const WorkDirInputs& in) {
  if (!in.option.empty()) return {Trimmed(Absolute(in.option, in.cwd)), "--workdir", true};
  if (!in.envWorkdir.empty()) {
    return {Trimmed(Absolute(in.envWorkdir, in.cwd)), "PRBSGEN_WORKDIR", true};
  }
  // Kept for those who run the program from a folder prepared by hand. A settings.cfg counts
  // only when it is this program's: the name is common, and another program's file in, say,
  // the home folder must neither pick the folder nor be overwritten at exit.
  if (!in.cwd.empty()) {
    const fs::path cwd(in.cwd);
    if (IsSettingsFile((cwd / "settings.cfg").c_str())) {
      return {Trimmed(in.cwd), "the current folder holds settings.cfg", false};
    }
    if (IsFile(cwd / "clockregistry.csv")) {
      return {Trimmed(in.cwd), "the current folder holds clockregistry.csv", false};
    }
  }
  // An XDG_DATA_HOME that is not absolute is to be ignored.
  const std::string dataHome = !in.xdgDataHome.empty() && in.xdgDataHome[0] == '/'
                                   ? in.xdgDataHome
                                   : in.home + "/.local/share";
  return {Trimmed(Absolute(dataHome + "/prbsgen", in.cwd)), "the default, $XDG_DATA_HOME/prbsgen",
          false};
}

bool EnterWorkDir(const WorkDir& dir, std::string* error) {
  std::error_code ec;
  if (!dir.explicitChoice && !fs::exists(dir.path, ec)) {
    fs::create_directories(dir.path, ec);
    if (ec) {
      *error = "cannot create the working folder " + dir.path + ": " + ec.message();
      return false;
    }
  }
  if (chdir(dir.path.c_str()) != 0) {
    *error = "cannot use the working folder " + dir.path + " (" + dir.reason +
             "): " + std::strerror(errno);
    return false;
  }
  return true;
}
