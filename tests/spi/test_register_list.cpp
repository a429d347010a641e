// The register-list text (R<n>, tab, 0x word) in and out: the vendor tool's own export taken
// in with its R112 replaced by the board marker, the export format, and bad files refused
// with the line named and the working folder's image left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "spi/lmx2820.h"
#include "spi/register_list.h"
#include "support/source_dir.h"
#include "support/file_text.h"

namespace {

namespace fs = std::filesystem;

fs::path VendorExport() {
  return testsupport::SourceDir() / "tests" / "data" / "lmx2820-register-export.txt";
}

class RegisterListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "/tmp/prbs_reglist_XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(RegisterListFiles, TheVendorExportIsImportedInItsOrderWithTheBoardMarkerInR112) {
  const fs::path target = dir_ / "clockregistry.csv";
  std::string message;
  ASSERT_TRUE(ImportRegisterList(VendorExport().string(), target.string(), &message)) << message;
  EXPECT_NE(message.find("R112 0xFFFF replaced by the board marker 0x5A5A"), std::string::npos)
      << message;

  // Every line of the export, in its order, as "register,value"; R112 carries the marker.
  std::istringstream vendor(ReadFile(VendorExport()));
  std::istringstream csv(ReadFile(target));
  std::string v, c;
  int lines = 0;
  while (std::getline(vendor, v)) {
    ASSERT_TRUE(std::getline(csv, c)) << "after " << lines << " lines";
    const int reg = std::stoi(v.substr(1));
    const long word = std::stol(v.substr(v.find("0x")), nullptr, 16);
    const int value = reg == 112 ? kBoardMarker : static_cast<int>(word & 0xFFFF);
    char expect[32];
    std::snprintf(expect, sizeof expect, "0x%02X,0x%04X", reg, value);
    EXPECT_EQ(c, expect);
    ++lines;
  }
  EXPECT_EQ(lines, kNumPllRegs);
  EXPECT_FALSE(std::getline(csv, c));
}

TEST(RegisterList, FormatIsHighestFirstAndParsesBackToTheSameValues) {
  int values[kNumPllRegs];
  for (int r = 0; r < kNumPllRegs; ++r) values[r] = (r * 0x1234 + 7) & 0xFFFF;
  const std::string text = FormatRegisterList(values);
  EXPECT_EQ(
      text.substr(0, text.find('\n')), "R122\t0x7A" + [&] {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", values[122]);
        return std::string(b);
      }());
  EXPECT_EQ(text.substr(text.rfind('R')), "R0\t0x000007\n");
  std::vector<std::pair<int, int>> entries;
  std::string error;
  ASSERT_TRUE(ParseRegisterList(text, "t", &entries, &error)) << error;
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kNumPllRegs));
  for (int i = 0; i < kNumPllRegs; ++i) {
    EXPECT_EQ(entries[i].first, kNumPllRegs - 1 - i);
    EXPECT_EQ(entries[i].second, values[kNumPllRegs - 1 - i]);
  }
  // The vendor export's own text (no CR) and one with CRLF line ends both parse.
  std::string crlf;
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(ParseRegisterList(crlf, "t", &entries, &error)) << error;
}

// A good list (the vendor's export) with one line changed, and what the refusal must say.
struct BadCase {
  const char* name;
  int line;                 // 1-based line of the export to replace (0: none)
  const char* replacement;  // nullptr: the line is removed
  const char* says;
};

TEST_F(RegisterListFiles, ABadFileIsRefusedNamingTheLineAndTheImageStaysAsItWas) {
  // The export lists R122 first: line n holds R(123 - n).
  const BadCase cases[] = {
      {"address byte", 118, "R5\t0x060000",
       "line 118: the word's address byte 0x06 is not register 5"},
      {"duplicate", 119, "R5\t0x050000", "line 119: R5 given again (first on line 118)"},
      {"missing", 116, nullptr, "no line for R7"},
      {"wider than 24 bits", 120, "R3\t0x1030000", "line 120: word wider than 24 bits"},
      {"not a register line", 1, "hello", "line 1: does not begin with R<n>"},
      {"register out of range", 1, "R123\t0x7B0000", "line 1: register outside 0 to 122"},
      {"no 0x", 121, "R2\t020000", "line 121: no 0x word"},
      {"text after the word", 121, "R2\t0x020000 x", "line 121: text after the word"},
      {"negative word", 121, "R2\t0x-20000", "line 121: no hexadecimal word after 0x"},
  };
  const std::string good = ReadFile(VendorExport());
  const fs::path target = dir_ / "clockregistry.csv";
  const std::string before = "0x00,0x1234\n";
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(good);
    std::string text, line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (n != c.line) {
        text += line + "\n";
      } else if (c.replacement) {
        text += std::string(c.replacement) + "\n";
      }
    }
    const fs::path source = dir_ / "bad.txt";
    WriteFile(source, text);
    WriteFile(target, before);
    std::string message;
    EXPECT_FALSE(ImportRegisterList(source.string(), target.string(), &message));
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(ReadFile(target), before);
  }
  // Not a file to read: a folder, a pipe (the import must not wait for a writer), nothing.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const fs::path& p : {dir_, dir_ / "fifo", dir_ / "none.txt"}) {
    std::string message;
    EXPECT_FALSE(ImportRegisterList(p.string(), target.string(), &message)) << p;
    EXPECT_NE(message.find("not imported"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(target), before);
  }
}

// The frequency plan is made for a 200 MHz phase detector: an export that sets up another one
// from the 100 MHz oscillator is refused naming the fields, one that sets up the same one
// another way is taken.
TEST_F(RegisterListFiles, AReferencePathOtherThanThePlansIsRefusedNamingItsFields) {
  struct PathCase {
    const char* name;
    std::vector<std::string> lines;  // replacements for R11..R14 lines
    const char* says;                // nullptr: imported
  };
  const PathCase cases[] = {
      {"R divider 2",
       {"R13\t0x0D0058"},
       "PLL_R 2 in R13) makes a phase-detector frequency of 100 MHz"},
      {"no doubler", {"R11\t0x0B0602"}, "(OSC_2X 0 in R11, PLL_R_PRE 1 in R14, MULT 1 in R12"},
      {"multiplier 3",
       {"R12\t0x0C0C08"},
       "MULT 3 in R12, PLL_R 1 in R13) makes a phase-detector frequency of 600 MHz"},
      {"pre-divider 0", {"R14\t0x0E3000"}, "makes a phase-detector frequency of 0 MHz"},
      // 100 MHz, no doubler, x4, /2: the same 200 MHz.
      {"same frequency another way", {"R11\t0x0B0602", "R12\t0x0C1008", "R13\t0x0D0058"}, nullptr},
  };
  const std::string good = ReadFile(VendorExport());
  const fs::path target = dir_ / "clockregistry.csv";
  const std::string before = "0x00,0x1234\n";
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(good);
    std::string text, line;
    while (std::getline(in, line)) {
      for (const std::string& r : c.lines) {
        if (line.substr(0, line.find('\t')) == r.substr(0, r.find('\t'))) line = r;
      }
      text += line + "\n";
    }
    const fs::path source = dir_ / "path.txt";
    WriteFile(source, text);
    WriteFile(target, before);
    std::string message;
    const bool imported = ImportRegisterList(source.string(), target.string(), &message);
    EXPECT_EQ(imported, c.says == nullptr) << message;
    if (c.says) {
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_NE(message.find("the frequency plan is made for 200 MHz"), std::string::npos);
      EXPECT_EQ(ReadFile(target), before);
    } else {
      EXPECT_NE(ReadFile(target), before);
    }
  }
}

TEST_F(RegisterListFiles, NothingIsExportedBeforeEveryRegisterWasWritten) {
  ResetLmx2820State();
  std::string message;
  EXPECT_FALSE(ExportRegisterList((dir_ / "out.txt").string(), &message));
  EXPECT_NE(message.find("not been written"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
}

}  // namespace
