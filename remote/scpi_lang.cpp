// The SCPI language of the remote-control port. Nothing here knows the instrument: the command
// tree (commands.cpp) names its headers with patterns and converts its parameters through the
// functions below. Nothing here depends on the process's locale either (the program runs in
// the operator's, where 'i' may not upper-case to 'I' and a number may be written "2,5"):
// letters are tested and cased as ASCII, numbers go through std::from_chars/std::to_chars.
#include "remote/scpi_lang.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <system_error>
#include <utility>

namespace scpi {
namespace {

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsAlpha(char c) {
  return IsUpper(c) || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string UpperString(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = Upper(c);
  return u;
}

// Returns a view into the caller's text, as the splitters below do: the text must outlive the
// views.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Program data may hold printable text only; tabs count as blanks. Bytes above 0x7E are
// allowed inside quoted strings (a file name may carry them) and nowhere else.
int CheckCharacters(std::string_view text, std::string* detail) {
  char quote = 0;
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would compare as negative and index kHex out of
    // bounds without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t') continue;
    // Outside quotes a UTF-8 e-acute (C3 A9) stops here with "byte 0xC3"; inside quotes it passes.
    // Control characters and 0x7F are refused in both places.
    if (c < 0x20 || c == 0x7F || (c > 0x7F && quote == 0)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      *detail = std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
      return kInvalidCharacter;
    }
    if (quote == 0 && (ch == '"' || ch == '\'')) {
      quote = ch;
    } else if (quote != 0 && ch == quote) {
      quote = 0;  // a doubled quote reopens at once, which is what it means
    }
  }
  return 0;
}

// Takes one header node off the front of rest and splits the trailing digits from its name:
// "outp2:stat" gives OUTP with suffix 2 and leaves ":stat". The suffix stays -1 when no digits end
// the word, which MatchHeader accepts for a numbered and an unnumbered node alike.
int ParseMnemonic(std::string_view& rest, Mnemonic* m, std::string* detail) {
  if (rest.empty() || !IsAlpha(rest.front())) {
    *detail = "header expected";
    return kSyntaxError;
  }
  size_t n = 0;
  while (n < rest.size() && (IsAlpha(rest[n]) || IsDigit(rest[n]) || rest[n] == '_')) ++n;
  std::string_view word = rest.substr(0, n);
  rest.remove_prefix(n);
  size_t digits = word.size();
  while (digits > 0 && IsDigit(word[digits - 1])) --digits;
  m->name = UpperString(word.substr(0, digits));
  m->suffix = -1;
  if (digits < word.size()) {
    std::string_view num = word.substr(digits);
    // With six digits at most the value is 999999 or less, so the from_chars below cannot overflow
    // an int and its result needs no check.
    if (num.size() > 6) {
      *detail = std::string(word);
      return kHeaderSuffixOutOfRange;
    }
    std::from_chars(num.data(), num.data() + num.size(), m->suffix);
  }
  return 0;
}

// A non-decimal number: #H1F, #Q17, #B1010.
bool ParseNonDecimal(std::string_view s, double* value) {
  if (s.size() < 3 || s[0] != '#') return false;
  int base = 0;
  switch (Upper(s[1])) {
    case 'H':
      base = 16;
      break;
    case 'Q':
      base = 8;
      break;
    case 'B':
      base = 2;
      break;
    default:
      return false;
  }
  double v = 0;
  for (char c : s.substr(2)) {
    // 99 is above every base, so a stray character fails the same test as a digit too large for
    // the base (the 8 in "#Q8").
    int d = IsDigit(c) ? c - '0' : (Upper(c) >= 'A' && Upper(c) <= 'F') ? Upper(c) - 'A' + 10 : 99;
    if (d >= base) return false;
    // "#H1F" runs 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31.
    v = v * base + d;
  }
  *value = v;
  return true;
}

// The value of a decimal number already checked for its syntax (blanks before the exponent
// allowed). Beyond the range of a double it is infinite (refused later as out of range), below
// it zero.
double DecimalValue(std::string_view text) {
  std::string number;
  // from_chars would stop at a blank, so "2.5 E3" is closed up to "2.5E3" first.
  for (char c : text) {
    if (!IsSpace(c)) number.push_back(c);
  }
  const bool negative = !number.empty() && number.front() == '-';
  // std::from_chars takes a minus sign but no plus.
  const std::size_t from = !number.empty() && (number.front() == '+' || negative) ? 1 : 0;
  double v = 0;
  const char* first = number.data() + from;
  const char* last = number.data() + number.size();
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    const std::size_t e = number.find_first_of("eE");
    // from_chars leaves v unchanged when out of range, so the sign of the exponent decides:
    // "1E-999" becomes 0 and "1E999" HUGE_VAL, which ToNumber refuses.
    const bool tiny = e != std::string::npos && e + 1 < number.size() && number[e + 1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc() || end != last) {
    v = NAN;  // not reached: the syntax was checked
  }
  return negative ? -v : v;
}

// The first character picks the form: a quote starts a string, '#' a non-decimal number, a letter
// a word, and the rest must be a decimal number. Returns 0 or an error code with detail filled;
// after an error p may be half written.
int ParseParam(std::string_view s, Param* p, std::string* detail) {
  s = Trim(s);
  if (s.empty()) {
    *detail = "empty parameter";
    return kSyntaxError;
  }
  const char first = s.front();
  if (first == '"' || first == '\'') {
    p->kind = Param::Kind::String;
    p->text.clear();
    size_t i = 1;
    for (;;) {
      if (i >= s.size()) {
        *detail = "unterminated string";
        return kStringDataError;
      }
      if (s[i] == first) {
        // A doubled quote stands for one quote character: 'it''s' yields it's. A single one ends
        // the string and leaves i on it.
        if (i + 1 < s.size() && s[i + 1] == first) {
          p->text.push_back(first);
          i += 2;
          continue;
        }
        break;
      }
      p->text.push_back(s[i++]);
    }
    // s was trimmed, so the closing quote has to be its last character.
    if (i + 1 != s.size()) {
      *detail = "text after string";
      return kSyntaxError;
    }
    return 0;
  }
  if (first == '#') {
    p->kind = Param::Kind::Number;
    p->unit.clear();
    // Everything after the base letter must be a digit, so this form takes no unit: "#H1F HZ"
    // fails at the blank.
    if (!ParseNonDecimal(s, &p->number)) {
      *detail = std::string(s);
      return kSyntaxError;
    }
    return 0;
  }
  if (IsAlpha(first)) {
    for (char c : s) {
      if (!IsAlpha(c) && !IsDigit(c) && c != '_') {
        *detail = std::string(s);
        return kSyntaxError;
      }
    }
    p->kind = Param::Kind::Character;
    // Upper-cased here, so ToNumber and ToBool need to compare with "MIN" or "ON" only.
    p->text = UpperString(s);
    return 0;
  }
  // Decimal number: [+-] digits [. digits] [E [+-] digits], then an optional unit.
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t mantissaDigits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++mantissaDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++mantissaDigits;
  }
  // Digits on either side of the point will do: "5." and ".5" pass, "+" and "." do not.
  if (mantissaDigits == 0) {
    *detail = std::string(s);
    return kSyntaxError;
  }
  // An 'E' followed by a digit or sign is an exponent; otherwise it starts a unit (EXT...).
  size_t j = i;
  while (j < s.size() && IsSpace(s[j])) ++j;
  if (j < s.size() && Upper(s[j]) == 'E') {
    size_t k = j + 1;
    while (k < s.size() && IsSpace(s[k])) ++k;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && IsDigit(s[k])) {
      while (k < s.size() && IsDigit(s[k])) ++k;
      // i moves only once an exponent digit was seen. "1.5E3HZ" puts i at 5 and leaves the unit
      // HZ; "1 EV" leaves i at 1 and the unit EV.
      i = k;
    }
  }
  p->kind = Param::Kind::Number;
  p->number = DecimalValue(s.substr(0, i));
  std::string_view unit = Trim(s.substr(i));
  for (char c : unit) {
    if (!IsAlpha(c)) {
      *detail = std::string(s);
      return kSyntaxError;
    }
  }
  p->unit = UpperString(unit);
  return 0;
}

// Splits the parameter list at commas outside quoted strings.
std::vector<std::string_view> SplitParams(std::string_view s) {
  std::vector<std::string_view> out;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece is kept even when empty, as are those between commas: "1,,2" gives three
  // pieces, and ParseParam refuses the empty one.
  out.push_back(s.substr(start));
  return out;
}

struct UnitPrefix {
  const char* prefix;
  double factor;
};

// The multiplier of a unit written as prefix + base unit.
bool UnitFactor(const std::string& unit, const std::string& base, double* factor) {
  // A number without a unit is taken to be in the base unit already.
  if (unit.empty() || unit == base) {
    *factor = 1;
    return true;
  }
  if (base.empty() || unit.size() <= base.size() ||
      unit.compare(unit.size() - base.size(), base.size(), base) != 0) {
    return false;
  }
  // What stands before the base unit must match a table entry in full: "KHZ" with base "HZ" leaves
  // "K", 1e3; "MV" with base "V" leaves "M", 1e-3. Units arrive upper-cased from ParseParam, so
  // base has to be upper case too.
  const std::string prefix = unit.substr(0, unit.size() - base.size());
  // Suffixes are case-insensitive, so "M" is milli; SCPI keeps MHZ (and MOHM) for mega.
  if (base == "HZ" && prefix == "M") {
    *factor = 1e6;
    return true;
  }
  static const UnitPrefix kPrefixes[] = {{"EX", 1e18}, {"PE", 1e15}, {"T", 1e12}, {"G", 1e9},
                                         {"MA", 1e6},  {"K", 1e3},   {"M", 1e-3}, {"U", 1e-6},
                                         {"N", 1e-9},  {"P", 1e-12}, {"F", 1e-15}};
  for (const UnitPrefix& p : kPrefixes) {
    if (prefix == p.prefix) {
      *factor = p.factor;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* ErrorText(int code) {
  struct Entry {
    int code;
    const char* text;
  };
// Expands each row of SCPI_ERROR_TABLE to a code and its text, dropping the name, so the texts
// come from the same table as the codes.
#define SCPI_ERROR_ENTRY(name, code, text) {code, text},
  static constexpr Entry kTexts[] = {SCPI_ERROR_TABLE(SCPI_ERROR_ENTRY)};
#undef SCPI_ERROR_ENTRY
  for (const Entry& e : kTexts) {
    if (e.code == code) return e.text;
  }
  return "Unknown error";
}

// Cuts a line at the semicolons outside quotes. A doubled quote closes and reopens the string at
// once, so it needs no case of its own. The parts are views into line.
std::vector<std::string_view> SplitCommands(std::string_view line) {
  std::vector<std::string_view> out;
  char quote = 0;
  size_t start = 0;
  auto push = [&](size_t end) {
    std::string_view part = Trim(line.substr(start, end - start));
    // Blank parts vanish, so "A;;B" or a trailing semicolon gives no empty command.
    if (!part.empty()) out.push_back(part);
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      push(i);
      start = i + 1;
    }
  }
  push(line.size());
  return out;
}

// Reads the header, an optional '?' and the parameters, in that order, each step taking its part
// off the front of rest. "*idn?" gives common, path IDN and query; ":freq 1 GHZ" gives absolute,
// path FREQ and one parameter. Returns 0 or the first error; out then holds what was read before
// it.
int ParseCommand(std::string_view text, Command* out, std::string* detail) {
  *out = Command{};
  detail->clear();
  text = Trim(text);
  // Runs before any parsing, so the steps below meet no control characters other than tabs.
  if (int err = CheckCharacters(text, detail)) return err;
  if (text.empty()) {
    *detail = "empty command";
    return kCommandError;
  }
  std::string_view rest = text;
  if (rest.front() == '*') {
    rest.remove_prefix(1);
    size_t n = 0;
    while (n < rest.size() && IsAlpha(rest[n])) ++n;
    if (n == 0) {
      *detail = "common command name expected";
      return kSyntaxError;
    }
    out->common = true;
    out->path.push_back({UpperString(rest.substr(0, n)), -1});
    rest.remove_prefix(n);
  } else {
    if (rest.front() == ':') {
      out->absolute = true;
      rest.remove_prefix(1);
    }
    for (;;) {
      Mnemonic m;
      if (int err = ParseMnemonic(rest, &m, detail)) return err;
      out->path.push_back(std::move(m));
      if (rest.empty() || rest.front() != ':') break;
      rest.remove_prefix(1);
    }
  }
  if (!rest.empty() && rest.front() == '?') {
    out->query = true;
    rest.remove_prefix(1);
  }
  if (rest.empty()) return 0;
  // Parameters need a blank before them: "FREQ?MAX" and "FREQ,1" are refused here.
  if (!IsSpace(rest.front())) {
    *detail = std::string(text);
    return kSyntaxError;
  }
  rest = Trim(rest);
  if (rest.empty()) return 0;
  for (std::string_view part : SplitParams(rest)) {
    Param p;
    if (int err = ParseParam(part, &p, detail)) return err;
    out->params.push_back(std::move(p));
  }
  return 0;
}

// Compiles a header pattern into nodes for MatchHeader. Capitals that open a name form its short
// form and the whole name its long form: "SOURce" gives SOUR and SOURCE. Brackets make a node
// optional, '#' lets it carry a number, and "[1]" after a node lets it be written with a 1.
std::vector<PatternNode> CompilePattern(std::string_view pattern) {
  std::vector<PatternNode> nodes;
  bool optional = false;
  PatternNode cur;
  auto flush = [&] {
    // The "1" is not a node of its own but marks the one before it, which the '[' has already
    // flushed.
    if (cur.longForm == "1" && !nodes.empty()) {
      nodes.back().onlyOne = true;  // "SOURce[1]"
    } else if (!cur.longForm.empty()) {
      // Taken at flush time, so flush has to run before '[' or ']' changes the flag; each node
      // within one pair of brackets is optional by itself.
      cur.optional = optional;
      nodes.push_back(cur);
    }
    cur = PatternNode{};
  };
  for (char c : pattern) {
    if (c == '[') {
      flush();
      optional = true;
    } else if (c == ']') {
      flush();
      optional = false;
    } else if (c == ':') {
      flush();
    } else if (c == '#') {
      cur.suffix = true;
    } else {
      // The sizes are equal only until the first character that is not a capital, so a capital
      // later in the name does not join the short form.
      if (IsUpper(c) && cur.shortForm.size() == cur.longForm.size()) {
        cur.shortForm.push_back(c);
      }
      cur.longForm.push_back(Upper(c));
    }
  }
  flush();
  return nodes;
}

// Matches a parsed header against a compiled pattern by trying each optional node as present, then
// as left out. suffixes receives one number per '#' node in pattern order, 1 where none was
// written, so a caller can rely on positions. It is untouched when nothing matches, and may be
// null.
bool MatchHeader(const std::vector<PatternNode>& pattern, const std::vector<Mnemonic>& path,
                 std::vector<int>* suffixes) {
  std::vector<int> found;
  std::function<bool(size_t, size_t)> match = [&](size_t pi, size_t mi) -> bool {
    // Both must end together; header nodes left over mean no match.
    if (pi == pattern.size()) return mi == path.size();
    const PatternNode& node = pattern[pi];
    if (mi < path.size()) {
      const Mnemonic& m = path[mi];
      const bool named = m.name == node.shortForm || m.name == node.longForm;
      // A written number needs a '#' node, or a 1 on a node marked onlyOne; otherwise "FREQ2" does
      // not match "FREQuency".
      if (named && (m.suffix < 0 || node.suffix || (node.onlyOne && m.suffix == 1))) {
        if (node.suffix) found.push_back(m.suffix < 0 ? 1 : m.suffix);
        if (match(pi + 1, mi + 1)) return true;
        // Undoes this branch's entry before the next is tried; a stale one would shift the later
        // numbers.
        if (node.suffix) found.pop_back();
      }
    }
    if (node.optional) {
      // A node left out still fills its place: with "[SOURce#]:FREQuency", "FREQ" yields 1 just as
      // "SOUR1:FREQ" does.
      if (node.suffix) found.push_back(1);
      if (match(pi + 1, mi)) return true;
      if (node.suffix) found.pop_back();
    }
    return false;
  };
  if (!match(0, 0)) return false;
  if (suffixes) *suffixes = found;
  return true;
}

// Converts a parameter to base units within spec's limits. MIN and MAX give the limits themselves,
// and other words or strings are a type error. value is written on success only.
int ToNumber(const Param& p, const NumericSpec& spec, double* value) {
  double v = 0;
  switch (p.kind) {
    case Param::Kind::String:
      return kDataTypeError;
    case Param::Kind::Character:
      if (p.text == "MIN" || p.text == "MINIMUM") {
        *value = spec.min;
        return 0;
      }
      if (p.text == "MAX" || p.text == "MAXIMUM") {
        *value = spec.max;
        return 0;
      }
      return kDataTypeError;
    case Param::Kind::Number: {
      double factor = 1;
      if (!UnitFactor(p.unit, spec.unit, &factor)) return kInvalidSuffix;
      v = p.number * factor;
      break;
    }
  }
  // Catches the infinity DecimalValue gives for a number too large, and a product that overflows.
  if (!std::isfinite(v)) return kDataOutOfRange;
  // Rounded before the limit check: for an integer with a maximum of 10, 10.4 passes as 10 and
  // 10.5 becomes 11 and is refused.
  if (spec.integer) v = std::round(v);
  // A value written at a limit may come out a rounding error beyond it (22.6 GHZ).
  const double tolerance = 1e-12 * std::max(std::fabs(spec.min), std::fabs(spec.max));
  if (v < spec.min - tolerance || v > spec.max + tolerance) return kDataOutOfRange;
  *value = std::clamp(v, spec.min, spec.max);
  return 0;
}

// All or nothing: values changes only when every parameter converts. On failure bad, unless null,
// receives the index of the first offender, which for too long a list is maxCount, the first one
// over.
int ToNumbers(const std::vector<Param>& params, const NumericSpec& spec, std::size_t maxCount,
              std::vector<double>* values, std::size_t* bad) {
  if (params.size() > maxCount) {
    if (bad) *bad = maxCount;
    return kTooMuchData;
  }
  std::vector<double> out;
  out.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    double v = 0;
    if (int err = ToNumber(params[i], spec, &v)) {
      if (bad) *bad = i;
      return err;
    }
    out.push_back(v);
  }
  *values = std::move(out);
  return 0;
}

int ToBool(const Param& p, bool* value) {
  switch (p.kind) {
    case Param::Kind::String:
      return kDataTypeError;
    case Param::Kind::Character:
      if (p.text == "ON") {
        *value = true;
        return 0;
      }
      if (p.text == "OFF") {
        *value = false;
        return 0;
      }
      return kInvalidCharacterData;
    case Param::Kind::Number:
      // A number is rounded first, so 0.4 is off, while 0.5 and -1 are on; a unit is refused.
      if (!p.unit.empty()) return kInvalidSuffix;
      *value = std::round(p.number) != 0;
      return 0;
  }
  return kDataTypeError;
}

// digits counts significant digits, not decimals: 1234567 with 3 gives "1.23e+06". Infinity and
// not-a-number become the large numbers SCPI reserves for them, so the reply stays numeric.
std::string FormatNumber(double value, int digits) {
  if (value == 0) return "0";  // never "-0"
  if (!std::isfinite(value))
    return std::isnan(value) ? "9.91e37" : value > 0 ? "9.9e37" : "-9.9e37";
  char buf[64];
  const auto [end, ec] =
      std::to_chars(std::begin(buf), std::end(buf), value, std::chars_format::general, digits);
  return ec == std::errc() ? std::string(buf, end) : std::string("9.91e37");
}

std::string FormatNumbers(const std::vector<double>& values, int digits) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    out += FormatNumber(values[i], digits);
  }
  return out;
}

// Prefixes the data with its length, and that with the number of digits in the length: 10 bytes
// give "#210" and then the data, none give "#10". The data may therefore hold any byte.
std::string DefiniteBlock(std::string_view data) {
  const std::string length = std::to_string(data.size());
  std::string out = "#" + std::to_string(length.size()) + length;
  out.append(data);
  return out;
}

// Doubles inner quotes, the reverse of what ParseParam undoes: a"b becomes "a""b".
std::string QuoteString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

}  // namespace scpi
