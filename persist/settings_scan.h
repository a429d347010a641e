// Reading a settings file's text: formatted input ("%s", "%d", "%f", "%lf") over the whole
// file held in memory, with the standard rules. A file or an item far larger than any settings
// file holds is refused at once rather than read to its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace settings_scan {

// A settings file this program writes is about 250 bytes; one edited by hand, with blanks and
// line breaks of its own, stays far below this. A larger file is no settings file: it is
// refused from its size, before a byte of it is read.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
// Longer than any item a settings file can hold (a key is at most 18 characters, the longest
// number a double can be written as with "%.4f" is 315): a file with a longer run of
// characters without a blank is refused, whatever else it holds.
constexpr std::size_t kMaxItemLength = 1024;
constexpr std::size_t kTokenSize = 80;  // a key: at most 79 characters and the terminator

// Formatted input, one conversion at a time: blanks and line breaks before an item are
// skipped; an item is the longest run of characters that is, or begins, a valid item; the
// first character after it stays unread.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // "%s". A token longer than 79 characters is read whole but kept only as "too long", so it
  // can never overrun the key buffer and never equals a key.
  bool Token(char (&token)[kTokenSize], bool* tooLong);
  // "%d". Values beyond int are limited to it.
  bool Int(int* value);
  // "%lf" and "%f": decimal or hexadecimal floating point, infinity or NaN.
  bool Double(double* value);
  bool Float(float* value);

  // True once an item longer than kMaxItemLength was met; from then on every read fails.
  bool Overlong() const { return overlong_; }

 private:
  // Any number longer than this is no number this program could have written; it is consumed
  // and fails.
  static constexpr std::size_t kMaxNumberText = 256;

  void SkipSpace();
  // Counts one more character of the current item; false (and the rest of the text given up)
  // when the item has grown past kMaxItemLength.
  bool Count();
  template <typename Pred>
  bool AcceptIf(Pred pred);
  bool Accept(char wanted);
  bool AcceptWord(const char* rest);
  int Digits(bool (*isDigit)(int));
  bool FloatText();
  bool NumberBody();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t itemLength_ = 0;
  bool overlong_ = false;
  std::string number_;
  bool numberTooLong_ = false;
};

}  // namespace settings_scan
