// The little JSON the web port speaks: values written with their escapes, numbers always with a
// decimal point (whatever the locale), and the one object it reads, {"commands": "..."}.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace web {

std::string JsonString(std::string_view text);
// A number as JSON has it; null for NaN or infinity (a value never read).
std::string JsonNumber(double value, int digits = 12);
std::string JsonBool(bool value);

// An object whose members are all strings, at most maxBytes of input. Empty optional with
// *error set for anything else (another type, a syntax error, trailing bytes).
std::optional<std::map<std::string, std::string>> ParseStringObject(std::string_view text,
                                                                    std::string* error);

}  // namespace web
