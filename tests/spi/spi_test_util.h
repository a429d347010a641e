// Helpers for the bus tests: the bytes on the wire as the hex text the traces use, and a
// temporary working directory for the register image file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_board.h"
#include "support/source_dir.h"

#include "support/file_text.h"

namespace spitest {

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", v);
    s += b;
  }
  return s;
}

// The FT_Write transfers of the log, as hex text, in order.
inline std::vector<std::string> WrittenFrames(const sim::SimBoard& board) {
  std::vector<std::string> out;
  for (const sim::Transfer& t : board.TransferLog()) {
    if (t.write) out.push_back(Hex(t.bytes));
  }
  return out;
}

// The repository root, for the shipped data files.
inline std::string SourceDir() {
  return testsupport::SourceDir().string();
}

// A fresh directory made the working directory for the lifetime of the object.
class TempWorkDir {
 public:
  TempWorkDir() {
    char tmpl[] = "/tmp/prbs_spi_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    char* old = getcwd(nullptr, 0);
    old_ = old;
    std::free(old);
    if (chdir(dir_.c_str()) != 0) dir_.clear();
  }
  ~TempWorkDir() {
    if (chdir(old_.c_str()) != 0) return;
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

  const std::string& path() const { return dir_; }
  // Writes a file in the directory; returns its path.
  std::string Write(const std::string& name, const std::string& text) const {
    std::string p = dir_ + "/" + name;
    if (FILE* f = std::fopen(p.c_str(), "w")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return p;
  }

 private:
  std::string dir_, old_;
};

using ::ReadFile;

}  // namespace spitest
