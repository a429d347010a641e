#include "persist/settings_scan.h"

#include <cstdint>
#include <cstdlib>

namespace settings_scan {

namespace {

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(int c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLetter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int Lower(int c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

void Scanner::SkipSpace() {
  // Blanks need no character-wise care: the text is in memory.
  while (pos_ < text_.size() && IsSpace(static_cast<unsigned char>(text_[pos_]))) pos_++;
  itemLength_ = 0;
}

bool Scanner::Count() {
  if (++itemLength_ <= kMaxItemLength) return true;
  overlong_ = true;
  pos_ = text_.size();
  return false;
}

bool Scanner::Token(char (&token)[kTokenSize], bool* tooLong) {
  *tooLong = false;
  token[0] = '\0';
  if (overlong_) return false;
  SkipSpace();
  std::size_t length = 0;
  while (pos_ < text_.size() && !IsSpace(static_cast<unsigned char>(text_[pos_]))) {
    if (!Count()) return false;
    if (length + 1 < kTokenSize) {
      token[length++] = text_[pos_];
    } else {
      *tooLong = true;
    }
    pos_++;
  }
  token[length] = '\0';
  return length > 0;
}

template <typename Pred>
bool Scanner::AcceptIf(Pred pred) {
  if (overlong_ || pos_ >= text_.size()) return false;
  const int c = static_cast<unsigned char>(text_[pos_]);
  if (!pred(c)) return false;
  pos_++;
  if (!Count()) return false;
  if (number_.size() < kMaxNumberText) {
    number_.push_back(static_cast<char>(c));
  } else {
    numberTooLong_ = true;
  }
  return true;
}

bool Scanner::Accept(char wanted) {
  return AcceptIf([wanted](int c) { return Lower(c) == wanted; });
}

bool Scanner::AcceptWord(const char* rest) {  // the remaining letters of "inf", "nan", ...
  for (; *rest != '\0'; rest++)
    if (!Accept(*rest)) return false;
  return true;
}

int Scanner::Digits(bool (*isDigit)(int)) {
  int n = 0;
  while (AcceptIf(isDigit)) n++;
  return n;
}

bool Scanner::Int(int* value) {
  if (overlong_) return false;
  SkipSpace();
  number_.clear();
  bool negative = false;
  if (AcceptIf([](int c) { return c == '+' || c == '-'; })) negative = number_[0] == '-';
  long long magnitude = 0;
  bool digits = false;
  while (AcceptIf(IsDigit)) {
    digits = true;
    // The digit just accepted (number_ keeps only the first kMaxNumberText characters).
    if (magnitude <= 1LL << 32) magnitude = magnitude * 10 + (text_[pos_ - 1] - '0');
  }
  if (!digits || overlong_) return false;
  long long v = negative ? -magnitude : magnitude;
  *value = static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  return true;
}

bool Scanner::Double(double* value) {
  if (!FloatText()) return false;
  *value = std::strtod(number_.c_str(), nullptr);
  return true;
}

bool Scanner::Float(float* value) {
  if (!FloatText()) return false;
  *value = std::strtof(number_.c_str(), nullptr);
  return true;
}

// Reads the longest prefix of a floating-point number into number_; true when it is whole.
bool Scanner::FloatText() {
  if (overlong_) return false;
  SkipSpace();
  number_.clear();
  numberTooLong_ = false;
  const bool whole = NumberBody();
  return whole && !numberTooLong_ && !overlong_;
}

bool Scanner::NumberBody() {
  AcceptIf([](int c) { return c == '+' || c == '-'; });
  if (Accept('i')) {
    if (!AcceptWord("nf")) return false;
    if (!Accept('i')) return true;  // "inf"
    return AcceptWord("nity");
  }
  if (Accept('n')) {
    if (!AcceptWord("an")) return false;
    if (!Accept('(')) return true;
    while (AcceptIf([](int c) { return IsDigit(c) || IsLetter(c) || c == '_'; })) {
    }
    return Accept(')');
  }
  bool hex = false;
  int mantissaDigits = 0;
  if (AcceptIf([](int c) { return c == '0'; })) {
    mantissaDigits = 1;
    if (Accept('x')) {
      hex = true;
      mantissaDigits = 0;
    }
  }
  bool (*digit)(int) = hex ? IsHexDigit : IsDigit;
  mantissaDigits += Digits(digit);
  if (Accept('.')) mantissaDigits += Digits(digit);
  if (mantissaDigits == 0) return false;
  if (Accept(hex ? 'p' : 'e')) {
    AcceptIf([](int c) { return c == '+' || c == '-'; });
    return Digits(IsDigit) > 0;
  }
  return true;
}

}  // namespace settings_scan
