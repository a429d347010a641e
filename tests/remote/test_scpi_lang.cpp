// The SCPI language alone: lines into commands, headers against patterns, parameters into
// values in their base unit, and the errors of malformed input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "remote/scpi_lang.h"

namespace {

using scpi::Command;
using scpi::NumericSpec;
using scpi::Param;

// Blank pieces vanish and the blanks around a part are trimmed, so " ;; FREQ? ; " gives just
// FREQ?. A leading colon stays with its part. A doubled quote inside a string does not end it, so
// the semicolon in 'it''s;x' separates nothing.
TEST(ScpiSplit, SemicolonsOutsideStringsSeparateCommands) {
  struct Case {
    const char* line;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"FREQ 1GHZ;:OUTP ON", {"FREQ 1GHZ", ":OUTP ON"}},
      {"MMEM:STOR:STAT \"a;b\";*OPC?", {"MMEM:STOR:STAT \"a;b\"", "*OPC?"}},
      {"MMEM:STOR:STAT 'it''s;x'", {"MMEM:STOR:STAT 'it''s;x'"}},
      {" ;; FREQ? ; ", {"FREQ?"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view p : scpi::SplitCommands(c.line)) got.emplace_back(p);
    EXPECT_EQ(got, c.parts) << c.line;
  }
}

// One Command is filled again and again, so ParseCommand must clear what the last line left: if
// the parameters piled up, params[0] of the DATA2 line would still be 1.234 GHZ instead of MAX.
TEST(ScpiParse, HeadersQueriesAndParameters) {
  Command cmd;
  std::string detail;
  ASSERT_EQ(scpi::ParseCommand("sour:freq:cw 1.234 GHz", &cmd, &detail), 0) << detail;
  EXPECT_FALSE(cmd.common);
  EXPECT_FALSE(cmd.query);
  ASSERT_EQ(cmd.path.size(), 3u);
  EXPECT_EQ(cmd.path[0].name, "SOUR");
  EXPECT_EQ(cmd.path[2].name, "CW");
  ASSERT_EQ(cmd.params.size(), 1u);
  // Number and unit are kept apart and unscaled at this stage, 1.234 beside GHZ. The multiplier is
  // applied in ToNumber, which knows the base unit expected.
  EXPECT_EQ(cmd.params[0].kind, Param::Kind::Number);
  EXPECT_DOUBLE_EQ(cmd.params[0].number, 1.234);
  EXPECT_EQ(cmd.params[0].unit, "GHZ");

  ASSERT_EQ(scpi::ParseCommand(":DATA2:AMPL? MAX", &cmd, &detail), 0) << detail;
  EXPECT_TRUE(cmd.absolute);
  EXPECT_TRUE(cmd.query);
  EXPECT_EQ(cmd.path[0].name, "DATA");
  EXPECT_EQ(cmd.path[0].suffix, 2);
  // A node written without digits has the suffix -1, which keeps it distinct from a written one.
  // MatchHeader later reads the absence as 1 where the pattern has a #.
  EXPECT_EQ(cmd.path[1].suffix, -1);
  EXPECT_EQ(cmd.params[0].kind, Param::Kind::Character);
  EXPECT_EQ(cmd.params[0].text, "MAX");

  ASSERT_EQ(scpi::ParseCommand("*idn?", &cmd, &detail), 0);
  EXPECT_TRUE(cmd.common);
  EXPECT_TRUE(cmd.query);
  EXPECT_EQ(cmd.path[0].name, "IDN");

  // Four parameter forms on one line: a doubled quote inside a string becomes a single one, blanks
  // around commas are dropped, #H1F is 1 * 16 + 15 = 31, and a unit may follow an exponent with no
  // blank between.
  ASSERT_EQ(scpi::ParseCommand("MMEM:LOAD:STAT \"say \"\"hi\"\".cfg\" , 'x' ,#H1F, -2.5e-3mv", &cmd,
                               &detail),
            0)
      << detail;
  ASSERT_EQ(cmd.params.size(), 4u);
  EXPECT_EQ(cmd.params[0].kind, Param::Kind::String);
  EXPECT_EQ(cmd.params[0].text, "say \"hi\".cfg");
  EXPECT_EQ(cmd.params[1].text, "x");
  EXPECT_DOUBLE_EQ(cmd.params[2].number, 31);
  EXPECT_DOUBLE_EQ(cmd.params[3].number, -2.5e-3);
  EXPECT_EQ(cmd.params[3].unit, "MV");

  // An E that starts a word is a unit, not an exponent.
  ASSERT_EQ(scpi::ParseCommand("X 5 E", &cmd, &detail), 0);
  EXPECT_DOUBLE_EQ(cmd.params[0].number, 5);
  EXPECT_EQ(cmd.params[0].unit, "E");
}

TEST(ScpiParse, MalformedCommandsAreRefusedWithTheirCode) {
  struct Case {
    // A std::string rather than a char pointer, because the first case holds a NUL. Its length of
    // 10 is given outright; without it the text would end at "FREQ 1", which is well formed.
    std::string text;
    int code;
  };
  const Case cases[] = {
      {std::string("FREQ 1\0GHZ", 10), scpi::kInvalidCharacter},
      {"FREQ \x01", scpi::kInvalidCharacter},
      {"FREQ \xC3\xA9", scpi::kInvalidCharacter},
      {"FREQ 1.2.3", scpi::kSyntaxError},
      {"FREQ 1 2", scpi::kSyntaxError},
      {"FREQ 1,", scpi::kSyntaxError},
      {"FREQ -", scpi::kSyntaxError},
      {"FREQ #HZZ", scpi::kSyntaxError},
      {"FREQ: 1", scpi::kSyntaxError},
      {"1FREQ", scpi::kSyntaxError},
      {"FREQ?1", scpi::kSyntaxError},
      {"* IDN?", scpi::kSyntaxError},
      {"MMEM:LOAD:STAT \"open", scpi::kStringDataError},
      {"MMEM:LOAD:STAT \"a\"b", scpi::kSyntaxError},
      {"DATA1234567:AMPL 1", scpi::kHeaderSuffixOutOfRange},
  };
  for (const Case& c : cases) {
    Command cmd;
    std::string detail;
    EXPECT_EQ(scpi::ParseCommand(c.text, &cmd, &detail), c.code) << c.text;
  }
  // Bytes above 0x7E are part of a quoted name, nowhere else.
  Command cmd;
  std::string detail;
  EXPECT_EQ(scpi::ParseCommand("MMEM:STOR:STAT \"caf\xC3\xA9.cfg\"", &cmd, &detail), 0);
}

// In a pattern the capitals are the short form, brackets mark a node that may be left out, and #
// marks a node that takes a numeric suffix. Only the short or the full long form matches: FREQ and
// FREQUENCY do, FREQU does not. A # node adds one entry to the suffixes, 1 when none was written.
TEST(ScpiHeader, ShortAndLongFormsOptionalNodesAndSuffixes) {
  struct Case {
    const char* pattern;
    const char* header;
    bool match;
    std::vector<int> suffixes;
  };
  const Case cases[] = {
      {"[SOURce:]FREQuency[:CW]", "FREQ", true, {}},
      {"[SOURce:]FREQuency[:CW]", "source:frequency:cw", true, {}},
      {"[SOURce:]FREQuency[:CW]", "SOUR:FREQ", true, {}},
      {"[SOURce:]FREQuency[:CW]", "FREQ:CW", true, {}},
      {"[SOURce:]FREQuency[:CW]", "FREQU", false, {}},  // neither form
      {"[SOURce:]FREQuency[:CW]", "FRE", false, {}},
      {"[SOURce:]FREQuency[:CW]", "FREQ:STEP", false, {}},
      {"[SOURce:]FREQuency[:CW]", "FREQ2", false, {}},  // no suffix on this node
      {"[SOURce:]DATA#:AMPLitude", "DATA:AMPL", true, {1}},
      {"[SOURce:]DATA#:AMPLitude", "SOUR:DATA2:AMPLITUDE", true, {2}},
      {"[SOURce:]DATA#:AMPLitude", "DATA7:AMPL", true, {7}},
      {"OUTPut[:STATe]", "OUTP", true, {}},
      {"OUTPut[:STATe]", "OUTP:STAT", true, {}},
      {"OUTPut[:STATe]", "OUTP:CLOC", false, {}},
      {"SYSTem:ERRor[:NEXT]", "SYST:ERR", true, {}},
  };
  for (const Case& c : cases) {
    Command cmd;
    std::string detail;
    // The header goes through the parser first, which folds it to upper case; that is how
    // "source:frequency:cw" can match.
    ASSERT_EQ(scpi::ParseCommand(c.header, &cmd, &detail), 0) << c.header;
    std::vector<int> suffixes;
    EXPECT_EQ(scpi::MatchHeader(scpi::CompilePattern(c.pattern), cmd.path, &suffixes), c.match)
        << c.pattern << " / " << c.header;
    // Suffixes are compared only after a match; what a failed match leaves in the vector is not
    // promised.
    if (c.match) {
      EXPECT_EQ(suffixes, c.suffixes) << c.header;
    }
  }
}

TEST(ScpiNumber, UnitsLimitsAndKeywords) {
  const NumericSpec hz{"HZ", 50e6, 22.6e9, false};
  const NumericSpec volt{"V", 2.3, 3.14, false};
  // The last field asks for whole numbers: 6.6 is rounded to 7 and accepted at the upper limit,
  // while 7.6 lies beyond it.
  const NumericSpec plain{"", 0, 7, true};
  struct Case {
    const char* text;
    const NumericSpec* spec;
    int code;
    double value;
  };
  // The spec's unit decides what a prefix means: M is mega before HZ but milli before V, so 2900
  // MV is 2.9. Without a unit the number is already in the base unit.
  const Case cases[] = {
      {"1.234 GHZ", &hz, 0, 1.234e9},
      {"1234 MHZ", &hz, 0, 1.234e9},  // mega, not milli, for hertz
      {"1234 mhz", &hz, 0, 1.234e9},
      {"1.234E9", &hz, 0, 1.234e9},
      {"1234000 KHZ", &hz, 0, 1.234e9},
      {"22.6GHZ", &hz, 0, 22.6e9},  // the limit itself, despite rounding
      {"MIN", &hz, 0, 50e6},
      {"maximum", &hz, 0, 22.6e9},
      {"22.7 GHZ", &hz, scpi::kDataOutOfRange, 0},
      {"49 MHZ", &hz, scpi::kDataOutOfRange, 0},
      {"1e999", &hz, scpi::kDataOutOfRange, 0},
      {"1 V", &hz, scpi::kInvalidSuffix, 0},
      {"1 XHZ", &hz, scpi::kInvalidSuffix, 0},
      {"ON", &hz, scpi::kDataTypeError, 0},
      {"'1'", &hz, scpi::kDataTypeError, 0},
      {"2900 MV", &volt, 0, 2.9},
      {"2.9", &volt, 0, 2.9},
      {"3.2", &volt, scpi::kDataOutOfRange, 0},
      {"6.6", &plain, 0, 7},  // whole numbers are rounded
      {"7.6", &plain, scpi::kDataOutOfRange, 0},
      {"#B101", &plain, 0, 5},
      {"5 HZ", &plain, scpi::kInvalidSuffix, 0},
  };
  for (const Case& c : cases) {
    Command cmd;
    std::string detail;
    ASSERT_EQ(scpi::ParseCommand(std::string("X ") + c.text, &cmd, &detail), 0) << c.text;
    double v = -1;
    EXPECT_EQ(scpi::ToNumber(cmd.params[0], *c.spec, &v), c.code) << c.text;
    if (c.code == 0) {
      // The tolerance is relative, about 1.2 Hz at 1.234 GHz. An accepted case with the value 0
      // would get no tolerance at all.
      EXPECT_NEAR(v, c.value, 1e-9 * c.value) << c.text;
    }
  }
}

// A list of numbers is converted point by point and refused whole: the first bad point is
// named, and the values given before stay as they were.
TEST(ScpiNumber, ListsAreConvertedWholeOrNotAtAll) {
  const NumericSpec hz{"HZ", 50e6, 22.6e9};
  struct Case {
    const char* line;
    std::size_t max;
    int error;
    // Zero-based index of the first refused point. With too many points it is the first one over
    // the limit: index 2 for three points where two are allowed.
    std::size_t bad;
    std::vector<double> values;
  } const cases[] = {
      {"X 1 GHZ,2500 MHZ, 3.5E9 ,MAX", 10, 0, 0, {1e9, 2.5e9, 3.5e9, 22.6e9}},
      {"X 1e9", 1, 0, 0, {1e9}},
      {"X", 10, 0, 0, {}},
      {"X 1e9,30e9,2e9", 10, scpi::kDataOutOfRange, 1, {7}},
      {"X 1e9,2 V", 10, scpi::kInvalidSuffix, 1, {7}},
      {"X 1e9,\"a\"", 10, scpi::kDataTypeError, 1, {7}},
      {"X 1e9,2e9,3e9", 2, scpi::kTooMuchData, 2, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Command cmd;
    std::string detail;
    ASSERT_EQ(scpi::ParseCommand(c.line, &cmd, &detail), 0);
    // The 7 tells the outcomes apart: a refusal must leave it, a success must replace it, and a
    // command without parameters must leave the list empty.
    std::vector<double> values{7};
    // No case has 99 as its index, so a refusal that forgets to report the point fails.
    std::size_t bad = 99;
    EXPECT_EQ(scpi::ToNumbers(cmd.params, hz, c.max, &values, &bad), c.error);
    EXPECT_EQ(values, c.values);
    if (c.error != 0) {
      EXPECT_EQ(bad, c.bad);
    }
  }
  EXPECT_EQ(scpi::FormatNumbers({1e9, 2.5, 0}), "1000000000,2.5,0");
  EXPECT_EQ(scpi::FormatNumbers({}), "");
  // The block's length counts every byte of its data, line breaks included.
  const std::string data(1234, 'x');
  // After # comes one digit giving the number of length digits, then the length, then the data: 4
  // bytes give #14, no data gives #10, and 1234 bytes need four digits, hence #41234.
  EXPECT_EQ(scpi::DefiniteBlock("a\nb\n"), "#14a\nb\n");
  EXPECT_EQ(scpi::DefiniteBlock(""), "#10");
  EXPECT_EQ(scpi::DefiniteBlock(data), "#41234" + data);
}

// A number is rounded before it is judged, so 0.2 counts as 0 and is off, while 2 is on. An
// unknown word and a quoted "ON" are refused with different codes.
TEST(ScpiBool, OnOffAndNumbers) {
  struct Case {
    const char* text;
    int code;
    bool value;
  };
  const Case cases[] = {{"ON", 0, true},
                        {"off", 0, false},
                        {"1", 0, true},
                        {"0", 0, false},
                        {"0.2", 0, false},
                        {"2", 0, true},
                        {"MAYBE", scpi::kInvalidCharacterData, false},
                        {"\"ON\"", scpi::kDataTypeError, false},
                        {"1 V", scpi::kInvalidSuffix, false}};
  for (const Case& c : cases) {
    Command cmd;
    std::string detail;
    ASSERT_EQ(scpi::ParseCommand(std::string("X ") + c.text, &cmd, &detail), 0) << c.text;
    // Starts as the opposite of the expected value, so a conversion that reports success without
    // writing its result is caught.
    bool v = !c.value;
    EXPECT_EQ(scpi::ToBool(cmd.params[0], &v), c.code) << c.text;
    if (c.code == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ScpiFormat, NumbersAndStringsOfAnswers) {
  // The product may miss the whole number by a rounding error, which must not show in the answer.
  EXPECT_EQ(scpi::FormatNumber(1.234 * 1e9), "1234000000");
  EXPECT_EQ(scpi::FormatNumber(22.6e9), "22600000000");
  // Widened to double, 2.9f is about 2.9000001; six significant digits bring back 2.9.
  EXPECT_EQ(scpi::FormatNumber(static_cast<double>(2.9f), 6), "2.9");
  EXPECT_EQ(scpi::FormatNumber(-0.0), "0");
  // Quotes inside the text are doubled, the reverse of what ParseCommand does when it reads a
  // string.
  EXPECT_EQ(scpi::QuoteString("Data out of range;\"x\""), "\"Data out of range;\"\"x\"\"\"");
  EXPECT_STREQ(scpi::ErrorText(0), "No error");
  EXPECT_STREQ(scpi::ErrorText(-222), "Data out of range");
  EXPECT_STREQ(scpi::ErrorText(-350), "Queue overflow");
}

// The program runs in the operator's locale (Qt sets it from the environment). This compiles
// the named locales from the system's locale sources into a private folder, so the test runs
// where none is installed (Debian's "locales" package provides the sources and localedef).
class OperatorLocale {
 public:
  explicit OperatorLocale(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    // The process id in the folder's name keeps test processes running side by side from deleting
    // each other's locales. An empty TMPDIR counts as unset.
    dir_ = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
           ("prbs_locale_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Cuts the name at the dot, de_DE.UTF-8 to de_DE, the name of the locale source; a name
    // without a dot is kept whole.
    const std::string base = std::string(name).substr(0, std::string(name).find('.'));
    const std::string cmd =
        "localedef -i " + base + " -f UTF-8 " + (dir_ / name).string() + " >/dev/null 2>&1";
    // On failure active_ stays false, but the object is still constructed, so its destructor runs
    // and removes the folder.
    if (std::system(cmd.c_str()) != 0) return;
    // With a null name setlocale only reports the current locale. The text belongs to the C
    // library and a later call may overwrite it, so it is copied before the switch.
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old != nullptr ? old : "C";
    // Must come before the switch: setlocale looks in this folder for the compiled locale at the
    // moment it is called.
    setenv("LOCPATH", dir_.c_str(), 1);
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~OperatorLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
    unsetenv("LOCPATH");
    std::error_code ec;
    // The form with an error code does not throw when a file cannot be removed, as an exception
    // leaving a destructor would end the program.
    std::filesystem::remove_all(dir_, ec);
  }
  // A copy would restore the locale and delete the folder a second time, possibly while the other
  // object is still in use.
  OperatorLocale(const OperatorLocale&) = delete;
  OperatorLocale& operator=(const OperatorLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::filesystem::path dir_;
  std::string saved_ = "C";
  bool active_ = false;
};

// A decimal comma in the operator's locale changes no number read or answered, and a locale
// whose upper case of 'i' is not 'I' changes no header.
TEST(ScpiLocale, NumbersAndHeadersAreTheSameInEveryLocale) {
  for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
    // Built inside the loop, so one locale is undone before the next is set. The skip below
    // returns from the whole test, and the destructor still runs.
    OperatorLocale locale(name);
    if (!locale.active()) GTEST_SKIP() << "cannot build the locale " << name << " (localedef)";
    Command cmd;
    std::string detail;
    // With a decimal comma in force, a locale-bound strtod would stop at the point and read 1.
    ASSERT_EQ(scpi::ParseCommand("x 1.5e-3", &cmd, &detail), 0) << name;
    EXPECT_DOUBLE_EQ(cmd.params[0].number, 1.5e-3) << name;
    ASSERT_EQ(scpi::ParseCommand("*idn?", &cmd, &detail), 0) << name;
    EXPECT_EQ(cmd.path[0].name, "IDN") << name;
    ASSERT_EQ(scpi::ParseCommand("x min", &cmd, &detail), 0) << name;
    EXPECT_EQ(cmd.params[0].text, "MIN") << name;
    // Compiled while the locale is active, so the pattern's own change to upper case is tested
    // along with the header's.
    const auto nodes = scpi::CompilePattern("SYSTem:VERSion");
    ASSERT_EQ(scpi::ParseCommand("syst:vers?", &cmd, &detail), 0) << name;
    EXPECT_TRUE(scpi::MatchHeader(nodes, cmd.path, nullptr)) << name;
    EXPECT_EQ(scpi::FormatNumber(2.5), "2.5") << name;
    EXPECT_EQ(scpi::FormatNumber(1.234567e-7, 6), "1.23457e-07") << name;
  }
}

}  // namespace
