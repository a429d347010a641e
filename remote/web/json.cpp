/*
 * Writes the pieces JSON answers are built from, and reads the one form accepted from clients: a
 * single object whose values are all strings. ParseStringObject drives a Reader, a cursor that
 * moves forward over the caller's text; at the first mismatch the parse is given up with a
 * message.
 */
#include "remote/web/json.h"

#include <cmath>
#include <cstdio>

namespace web {

// The result includes the quotes. Bytes from 0x80 up go through unchanged, so UTF-8 text stays as
// it is and is not checked. The unsigned copy matters: such a byte as a negative char would pass
// for a control character.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else if (c == '<') {
          out += "\\u003c";  // never a closing tag, wherever the text lands
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// digits counts significant digits: 1234.5678 with 6 gives 1234.57. JSON has no infinity or NaN,
// so these become null.
std::string JsonNumber(double value, int digits) {
  if (!std::isfinite(value)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string JsonBool(bool value) {
  return value ? "true" : "false";
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}
  void Space() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }
  // Spaces are skipped even when c is not there, but the other character stays for the next call.
  // That lets ParseStringObject try '}' before it reads a member.
  bool Take(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Space();
    return i_ == s_.size();
  }
  // cp must not be a surrogate; String sees to that. 0xE9 takes two bytes, 0xC0 | 0x03 and 0x80 |
  // 0x29, which is C3 A9.
  static void Utf8(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  bool Hex4(unsigned* v) {
    if (i_ + 4 > s_.size()) return false;
    *v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      *v <<= 4;
      if (c >= '0' && c <= '9') {
        *v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        *v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        *v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  // When this returns false, out may hold part of the string, so the caller must give up.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      // Raw line ends and tabs are refused; they have to come escaped.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(&cp)) return false;
          // A high half needs an escaped low half right behind it. D83D and DE00 give 0x10000 +
          // (0x3D << 10) + 0x200 = 0x1F600. Either half alone is refused, as UTF-8 has no form for
          // it.
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low = 0;
            if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
            i_ += 2;
            if (!Hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
          }
          Utf8(cp, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> ParseStringObject(std::string_view text,
                                                                    std::string* error) {
  Reader r(text);
  std::map<std::string, std::string> out;
  if (!r.Take('{')) {
    *error = "a JSON object is expected";
    return std::nullopt;
  }
  if (!r.Take('}')) {
    // A comma must be followed by another member, so {"a":"b",} is refused.
    do {
      std::string key, value;
      if (!r.String(&key) || !r.Take(':')) {
        *error = "a member name and ':' are expected";
        return std::nullopt;
      }
      if (!r.String(&value)) {
        *error = "the value of \"" + key + "\" must be a string";
        return std::nullopt;
      }
      // A name given twice keeps its last value.
      out[key] = std::move(value);
    } while (r.Take(','));
    if (!r.Take('}')) {
      *error = "',' or '}' expected";
      return std::nullopt;
    }
  }
  if (!r.AtEnd()) {
    *error = "nothing may follow the object";
    return std::nullopt;
  }
  return out;
}

}  // namespace web
