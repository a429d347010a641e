// Writing a whole file the operator chose so that a failure part way (a full disk) leaves the
// file that was there as it was: the text goes to a temporary file beside it, which replaces
// the old one only once complete and on disk.
#pragma once

#include <string>

// False with why set when the text is not in place.
bool WriteFileWhole(const std::string& path, const std::string& text, std::string* why);
