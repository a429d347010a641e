// Reading and choosing the LMX2820 register image. The file format: one line per register,
// "register,value", both hexadecimal, no header; the lines are written in file order.
#include "spi/register_image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <QtGlobal>

#include "core/regular_file.h"
#include "core/log.h"
#include "spi/lmx2820.h"

// data/clockregistry.csv as text, generated into the build at configure time.
extern const char kBuiltinRegisterImageText[];
extern const unsigned long kBuiltinRegisterImageSize;

namespace {

constexpr LogModule kLog("lmx2820");
constexpr int kLineSize = 1000;
constexpr const char* kBuiltinName = "built-in";

// A field parsed the way strtol does with base 16; false when it holds no digit at all.
bool HexField(const char* field, long* value) {
  char* end = nullptr;
  *value = std::strtol(field, &end, 16);
  return end != field;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The reader behind registryMap, for any open stream. name is what messages call it.
int ReadImage(FILE* file, const char* name, int count, int map[][2], bool supplied[]) {
  for (int i = 0; supplied && i < count; ++i) supplied[i] = false;
  bool seen[kNumPllRegs] = {};
  char line[kLineSize];
  int index = 0;
  bool atEnd = false;
  for (; index < count; ++index) {
    if (!std::fgets(line, sizeof line, file)) {
      if (std::ferror(file)) kLog.Warning("Cannot read %s: %s\n", name, std::strerror(errno));
      atEnd = true;
      break;  // nothing more: this line supplies nothing
    }
    // The line break is not part of the last field; without this an empty line would be read
    // as one field.
    line[std::strcspn(line, "\r\n")] = '\0';
    const bool blank = line[std::strspn(line, ", \t")] == '\0';
    char* save = nullptr;
    char* field = strtok_r(line, ",", &save);
    long reg = -1, value = -1;
    bool regOk = false, valueOk = false;
    if (field) {
      regOk = HexField(field, &reg);
      map[index][0] = static_cast<int>(reg);
      field = strtok_r(nullptr, ",", &save);
      if (field) {
        valueOk = HexField(field, &value);
        map[index][1] = static_cast<int>(value);
      }
    }
    // A register number outside the chip's 0..122 would reach another register once cut to
    // 7 bits (0x170 lands on R112, the board marker); a value must fit the 16-bit register.
    const char* skip = nullptr;
    if (blank) {
      skip = "empty line";
    } else if (!regOk) {
      skip = "no register number";
    } else if (reg < 0 || reg >= kNumPllRegs) {
      skip = "register outside 0 to 122";
    } else if (!valueOk || value < 0 || value > 0xFFFF) {
      skip = "no 16-bit value";
    }
    if (skip) {
      kLog.Warning("%s line %d skipped: %s\n", name, index + 1, skip);
    } else {
      if (seen[reg]) kLog.Warning("%s line %d: R%ld given again\n", name, index + 1, reg);
      seen[reg] = true;
      if (supplied) supplied[index] = true;
    }
    if (std::feof(file)) {
      atEnd = true;
      break;
    }
  }
  if (!atEnd) {
    int surplus = 0;
    while (std::fgets(line, sizeof line, file)) {
      if (line[std::strspn(line, " \t\r\n")] != '\0') ++surplus;
    }
    if (surplus > 0) {
      kLog.Warning("%s: %d line(s) after line %d ignored\n", name, surplus, count);
    }
  }
  return index;
}

// The usable entries of a stream, and why they do not make a whole image (empty when they do).
std::string ReadWholeImage(FILE* file, const char* name, RegisterImage* image) {
  int map[kNumPllRegs][2] = {};
  bool supplied[kNumPllRegs];
  ReadImage(file, name, kNumPllRegs, map, supplied);
  bool given[kNumPllRegs] = {};
  int marker = -1;
  for (int i = 0; i < kNumPllRegs; ++i) {
    if (!supplied[i]) continue;
    image->entries.emplace_back(map[i][0], map[i][1]);
    given[map[i][0]] = true;
    if (map[i][0] == lmx::kMarker) marker = map[i][1];
  }
  int missing = 0;
  for (bool g : given) missing += g ? 0 : 1;
  if (missing > 0) return "it lacks " + std::to_string(missing) + " of the 123 registers";
  // Without the marker in R112 the supervisor would take the board for unconfigured and bring
  // it up again every second.
  if (marker != kBoardMarker) return "its R112 is not the board marker";
  return "";
}

}  // namespace

int readRegistryImage(const char* path, int count, int map[][2], bool supplied[]) {
  for (int i = 0; supplied && i < count; ++i) supplied[i] = false;
  std::unique_ptr<FILE, FileCloser> file(OpenRegularFileForReading(path));
  if (!file) {
    kLog.Warning("Cannot open %s: %s\n", path, std::strerror(errno));
    return 0;
  }
  return ReadImage(file.get(), path, count, map, supplied);
}

int registryMap(const char* path, int count, int map[][2]) {
  return readRegistryImage(path, count, map, nullptr);
}

std::vector<std::string> RegisterImageCandidates() {
  std::vector<std::string> candidates{kRegistryFile};
  // An installed program finds the shipped image beside it, in ../share/prbsgen. Only offered
  // when it is there, so a program run from its build folder says nothing about it.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed =
        exe.parent_path().parent_path() / "share" / "prbsgen" / kRegistryFile;
    if (fs::is_regular_file(installed, ec)) candidates.push_back(installed.string());
  }
  return candidates;
}

RegisterImage BuiltinRegisterImage() {
  RegisterImage image;
  image.source = kBuiltinName;
  std::unique_ptr<FILE, FileCloser> file(
      fmemopen(const_cast<char*>(kBuiltinRegisterImageText), kBuiltinRegisterImageSize, "r"));
  if (file) ReadWholeImage(file.get(), kBuiltinName, &image);
  return image;
}

RegisterImage LoadRegisterImage(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    std::unique_ptr<FILE, FileCloser> file(OpenRegularFileForReading(path.c_str()));
    std::string why;
    RegisterImage image;
    if (!file) {
      why = std::strerror(errno);
    } else {
      why = ReadWholeImage(file.get(), path.c_str(), &image);
    }
    if (why.empty()) {
      image.source = path;
      // Named on standard error only (the journal), not in the debug panel's log of bring-ups.
      qCInfo(lcPrbs, "Register image %s", path.c_str());
      return image;
    }
    kLog.Warning("Register image %s not used: %s\n", path.c_str(), why.c_str());
  }
  kLog.Info("Using the built-in register image\n");
  return BuiltinRegisterImage();
}
