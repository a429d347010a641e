/*
 * Converts register lists to and from the program's own register values. Export takes the values
 * recorded as written to the chip, formats them and saves the text. Import reads a size-limited
 * file, parses it into a complete set, checks the reference path, puts the board marker into R112
 * and only then writes the target, so a list refused by a check never touches it. Failures travel
 * up as a reason in words, which export and import wrap into the message they hand back.
 */
#include "spi/register_list.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "core/atomic_write.h"
#include "core/regular_file.h"
#include "spi/lmx2820.h"
#include "spi/register_image.h"

namespace {

// A register list is 123 short lines; anything far larger is not one (and is not read whole).
constexpr long kMaxListBytes = 64 * 1024;

// digits is a minimum width padded with zeros, so Hex(7, 4) gives 0x0007; a larger value is
// printed in full.
std::string Hex(int value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(value));
  return buf;
}

// Dropping the carriage return lets files with Windows line ends parse, because getline removes
// only the newline.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// One line's register number and word, or why it is no register line.
std::string ParseLine(const std::string& line, int* reg, long* word) {
  if (line.empty() || (line[0] != 'R' && line[0] != 'r')) return "does not begin with R<n>";
  const char* p = line.data() + 1;
  const char* end = line.data() + line.size();
  // from_chars takes a minus sign but no plus sign or leading blank. R-1 therefore parses here and
  // is refused by the range check further down.
  const auto r = std::from_chars(p, end, *reg);
  if (r.ec != std::errc() || r.ptr == p) return "no register number after R";
  p = r.ptr;
  if (p == end || (*p != '\t' && *p != ' ')) return "no tab after the register number";
  while (p != end && (*p == '\t' || *p == ' ')) ++p;
  // The length test comes first so that p[0] and p[1] are read only when they exist; it also
  // demands at least one character after 0x.
  if (end - p < 3 || p[0] != '0' || (p[1] != 'x' && p[1] != 'X')) return "no 0x word";
  p += 2;
  const char* digits = p;
  // In base 16 from_chars does not accept a 0x prefix, which is why it was stepped over by hand.
  const auto w = std::from_chars(p, end, *word, 16);
  if (w.ec == std::errc::result_out_of_range) return "word wider than 24 bits";
  if (w.ec != std::errc() || w.ptr == digits) return "no hexadecimal word after 0x";
  // The caller has trimmed the line, so whatever is left here is real text and not trailing
  // blanks.
  if (w.ptr != end) return "text after the word";
  if (*word < 0) return "no hexadecimal word after 0x";
  // A line that passes has a register number the caller can use as an array index.
  if (*reg < 0 || *reg >= kNumPllRegs) return "register outside 0 to 122";
  if (*word > 0xFFFFFF) return "word wider than 24 bits";
  return "";
}

bool ReadSmallFile(const std::string& path, std::string* text, std::string* why) {
  struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, FileCloser> file(OpenRegularFileForReading(path.c_str()));
  if (!file) {
    *why = std::strerror(errno);
    return false;
  }
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) {
    text->append(buf, n);
    // Checked after each block, so an oversized or endless file costs at most one 4096-byte block
    // beyond the limit.
    if (static_cast<long>(text->size()) > kMaxListBytes) {
      *why = "larger than any register list";
      return false;
    }
  }
  if (std::ferror(file.get())) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string FormatRegisterList(const int values[]) {
  std::string text;
  for (int reg = kNumPllRegs - 1; reg >= 0; --reg) {
    // The register number goes above the 16 value bits: R112 (0x70) holding 0x1234 becomes R112, a
    // tab and 0x701234. The mask keeps stray high bits of a value out of the address byte.
    text += "R" + std::to_string(reg) + "\t" + Hex((reg << 16) | (values[reg] & 0xFFFF), 6) + "\n";
  }
  return text;
}

bool ParseRegisterList(const std::string& text, const std::string& name,
                       std::vector<std::pair<int, int>>* entries, std::string* error) {
  entries->clear();
  // Line numbers start at 1, so 0 means the register has not been seen. The same array finds
  // duplicates and, after the loop, the gaps.
  int lineOf[kNumPllRegs] = {};
  std::istringstream in(text);
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    // Empty lines are counted too, so the number in a message matches what an editor shows.
    ++number;
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    int reg = -1;
    long word = -1;
    std::string why = ParseLine(line, &reg, &word);
    // For example, R5 with 0x061234 has address byte 0x06 and is refused, since the two register
    // numbers disagree.
    if (why.empty() && (word >> 16) != reg) {
      why = "the word's address byte " + Hex(static_cast<int>(word >> 16), 2) +
            " is not register " + std::to_string(reg);
    }
    // why must be tested first: after a failed parse reg may be -1 or beyond the array.
    if (why.empty() && lineOf[reg] != 0) {
      why = "R" + std::to_string(reg) + " given again (first on line " +
            std::to_string(lineOf[reg]) + ")";
    }
    if (!why.empty()) {
      *error = name + " line " + std::to_string(number) + ": " + why;
      entries->clear();
      return false;
    }
    lineOf[reg] = number;
    entries->emplace_back(reg, static_cast<int>(word & 0xFFFF));
  }
  std::string missing;
  int count = 0;
  for (int reg = 0; reg < kNumPllRegs; ++reg) {
    if (lineOf[reg] != 0) continue;
    // Every gap is counted but only the first five are named. An empty text gives R0 to R4 and 118
    // more.
    if (count++ < 5) missing += (missing.empty() ? "R" : ", R") + std::to_string(reg);
  }
  if (count > 0) {
    *error = name + ": no line for " + missing +
             (count > 5 ? " and " + std::to_string(count - 5) + " more" : "");
    entries->clear();
    return false;
  }
  return true;
}

bool ExportRegisterList(const std::string& path, std::string* message) {
  int values[kNumPllRegs];
  if (!WrittenRegisterImage(values)) {
    *message =
        "No register image to export: the synthesizer has not been written yet (no board "
        "was brought up since the program started).";
    return false;
  }
  std::string why;
  if (!WriteFileWhole(path, FormatRegisterList(values), &why)) {
    *message = "Register image not exported to " + path + ": " + why;
    return false;
  }
  *message = "Register image (" + std::to_string(kNumPllRegs) +
             " registers as written) exported to " + path;
  return true;
}

bool ImportRegisterList(const std::string& source, const std::string& target,
                        std::string* message) {
  std::string text, why;
  if (!ReadSmallFile(source, &text, &why)) {
    *message = "Register list " + source + " not imported: " + why;
    return false;
  }
  std::vector<std::pair<int, int>> entries;
  if (!ParseRegisterList(text, source, &entries, &why)) {
    *message = "Register list not imported, " + target + " unchanged. " + why;
    return false;
  }
  // The frequency plan is made for one phase-detector frequency; an image that sets up
  // another would detune every frequency without a word. Registers the list leaves out keep
  // the shipped image's values.
  const RegisterImage shipped = BuiltinRegisterImage();
  const std::string mismatch = ReferencePathMismatch([&](int r) {
    for (const auto& [reg, value] : entries) {
      if (reg == r) return value;
    }
    for (const auto& [reg, value] : shipped.entries) {
      if (reg == r) return value;
    }
    return 0;
  });
  // This stands before any writing, and before R112 is changed.
  if (!mismatch.empty()) {
    *message = "Register list not imported, " + target + " unchanged: " + mismatch + ".";
    return false;
  }
  std::string replaced;
  std::string csv;
  // Bound by reference, so the marker put into value below also reaches the line formatted from
  // it.
  for (auto& [reg, value] : entries) {
    // The vendor's tool knows nothing of the board marker; without it in R112 the supervisor
    // would take the board for unconfigured and bring it up again every second.
    if (reg == lmx::kMarker && value != kBoardMarker) {
      replaced =
          " R112 " + Hex(value, 4) + " replaced by the board marker " + Hex(kBoardMarker, 4) + ".";
      value = kBoardMarker;
    }
    char line[32];
    // This is the form ReadImage parses: R122 holding 1 becomes 0x7A,0x0001. Keeping the list's
    // order matters because the image is written to the chip in file order.
    std::snprintf(line, sizeof line, "0x%02X,0x%04X\n", reg, value);
    csv += line;
  }
  if (!WriteFileWhole(target, csv, &why)) {
    *message = "Register list not imported: cannot write " + target + ": " + why;
    return false;
  }
  *message = "Register list " + source + " imported as " + target + " (" +
             std::to_string(entries.size()) + " registers); it is written at the next bring-up." +
             replaced;
  return true;
}
