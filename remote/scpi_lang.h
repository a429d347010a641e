// The SCPI language of the remote-control port, without any instrument behind it: splitting a
// line into commands, headers in short and long form, parameters (numbers with units, MIN/MAX,
// booleans, quoted strings, character data), and the standard error codes and texts.
// The standard library alone, and no locale: letters are ASCII, numbers use a decimal point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scpi {

// Every error and event number this instrument reports, with its standard text: the one table
// the constants below and ErrorText() are made from.
#define SCPI_ERROR_TABLE(X)                                      \
  X(kNoError, 0, "No error")                                     \
  X(kCommandError, -100, "Command error")                        \
  X(kInvalidCharacter, -101, "Invalid character")                \
  X(kSyntaxError, -102, "Syntax error")                          \
  X(kDataTypeError, -104, "Data type error")                     \
  X(kParameterNotAllowed, -108, "Parameter not allowed")         \
  X(kMissingParameter, -109, "Missing parameter")                \
  X(kUndefinedHeader, -113, "Undefined header")                  \
  X(kHeaderSuffixOutOfRange, -114, "Header suffix out of range") \
  X(kInvalidSuffix, -131, "Invalid suffix")                      \
  X(kInvalidCharacterData, -141, "Invalid character data")       \
  X(kStringDataError, -151, "String data error")                 \
  X(kExecutionError, -200, "Execution error")                    \
  X(kTriggerIgnored, -211, "Trigger ignored")                    \
  X(kSettingsConflict, -221, "Settings conflict")                \
  X(kDataOutOfRange, -222, "Data out of range")                  \
  X(kTooMuchData, -223, "Too much data")                         \
  X(kIllegalParameterValue, -224, "Illegal parameter value")     \
  X(kHardwareError, -240, "Hardware error")                      \
  X(kHardwareMissing, -241, "Hardware missing")                  \
  X(kMassStorageError, -250, "Mass storage error")               \
  X(kFileNameNotFound, -256, "File name not found")              \
  X(kFileNameError, -257, "File name error")                     \
  X(kQueueOverflow, -350, "Queue overflow")

#define SCPI_ERROR_CONSTANT(name, code, text) inline constexpr int name = code;
SCPI_ERROR_TABLE(SCPI_ERROR_CONSTANT)
#undef SCPI_ERROR_CONSTANT

// The standard text of a code ("No error", "Data out of range"...); "Unknown error" otherwise.
const char* ErrorText(int code);

// One mnemonic of a header: upper-cased name and its numeric suffix (-1 when none was given).
struct Mnemonic {
  std::string name;
  int suffix = -1;
};

// One parameter as written.
struct Param {
  enum class Kind { Number, Character, String };
  Kind kind = Kind::Number;
  double number = 0;  // Number: the value as written, before any unit
  std::string unit;   // Number: the suffix unit, upper-cased ("GHZ", "MV"); empty for none
  std::string text;   // Character: upper-cased; String: the content, quotes removed
};

// One command of a line.
struct Command {
  bool common = false;    // *IDN? and friends; then `path` holds one mnemonic without '*'
  bool absolute = false;  // started with ':' (the path is taken from the root)
  bool query = false;
  std::vector<Mnemonic> path;
  std::vector<Param> params;
};

// Splits a line (without its terminator) into the text of its commands at the semicolons
// outside quoted strings. Empty commands are dropped.
std::vector<std::string_view> SplitCommands(std::string_view line);

// Parses the text of one command. Returns 0, or the error code with a detail in *detail.
int ParseCommand(std::string_view text, Command* out, std::string* detail);

// ---- headers ---------------------------------------------------------------------------------
// A header pattern as an instrument's manual writes it: "[SOURce:]FREQuency[:CW]",
// "[SOURce:]DATA#:AMPLitude". Upper-case letters are the short form, the whole word the long
// form; "[...]" marks an optional node; '#' allows a numeric suffix.
// A single-channel instrument accepts the suffix 1 of a node written "SOURce[1]": that node
// takes no suffix but 1.
struct PatternNode {
  std::string shortForm;
  std::string longForm;
  bool optional = false;
  bool suffix = false;
  bool onlyOne = false;
};
std::vector<PatternNode> CompilePattern(std::string_view pattern);

// Whether the mnemonics name the pattern. *suffixes receives the suffix of every '#' node in
// pattern order (1 when the mnemonic had none). A mnemonic with a suffix matches only a node
// that takes one.
bool MatchHeader(const std::vector<PatternNode>& pattern, const std::vector<Mnemonic>& path,
                 std::vector<int>* suffixes);

// ---- parameter conversion --------------------------------------------------------------------
// What a numeric parameter may be written with: the base unit ("HZ", "V", "S" or "" for a pure
// number) and the bounds MIN and MAX stand for.
struct NumericSpec {
  std::string unit;
  double min = 0;
  double max = 0;
  bool integer = false;  // values are rounded to the nearest whole number
};

// Converts a parameter into a value in the base unit, resolving MIN/MAX/MINimum/MAXimum and
// unit multipliers (MHZ is mega-hertz, MV milli-volt, MS milli-second). Returns 0 or the error
// code; a value outside [min, max] gives kDataOutOfRange.
int ToNumber(const Param& p, const NumericSpec& spec, double* value);
// A list of numbers (LIST:FREQ 1 GHZ,2.5 GHZ,...): every parameter converted as ToNumber does,
// at most maxCount of them (more: kTooMuchData). On an error *values is left as it was and
// *bad (when given) is the 0-based index of the parameter refused.
int ToNumbers(const std::vector<Param>& params, const NumericSpec& spec, std::size_t maxCount,
              std::vector<double>* values, std::size_t* bad = nullptr);
// ON|OFF|1|0 (any number: non-zero is ON).
int ToBool(const Param& p, bool* value);

// The number formats of responses.
// At most `digits` significant digits, without trailing zeros ("2.9", "1234000000", "0.01").
// Numbers are read and written the same in every locale: a decimal comma never enters.
std::string FormatNumber(double value, int digits = 12);
std::string QuoteString(std::string_view text);
// The numbers joined by commas, each as FormatNumber writes it.
std::string FormatNumbers(const std::vector<double>& values, int digits = 12);
// A definite-length block: #<digits><length><data>, for text with line breaks of its own.
std::string DefiniteBlock(std::string_view data);

}  // namespace scpi
