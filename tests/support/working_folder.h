// A scratch working folder for one test, holding the shipped register image and entered for
// the test's length, as the program runs in its own; left and removed when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/source_dir.h"

namespace testsupport {

class WorkingFolder {
 public:
  WorkingFolder() = default;
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() { Leave(); }

  // Makes /tmp/<prefix>XXXXXX, copies the register image into it and enters it; false when a
  // step fails.
  bool Enter(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::error_code ec;
    old_ = fs::current_path(ec);
    std::string name = "/tmp/" + prefix + "XXXXXX";
    if (ec || mkdtemp(name.data()) == nullptr) return false;
    dir_ = name;
    fs::copy_file(ShippedRegistryImage(), dir_ / ShippedRegistryImage().filename(), ec);
    if (ec) return false;
    fs::current_path(dir_, ec);
    return !ec;
  }

  // Back to the folder the test started in; the scratch folder is removed.
  void Leave() {
    std::error_code ec;
    if (!old_.empty()) std::filesystem::current_path(old_, ec);
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    old_.clear();
    dir_.clear();
  }

  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

}  // namespace testsupport
