// Writing a whole file the operator chose (an export) so that a failure part way (a full disk)
// leaves the file that was there as it was, through the one replace of core/replace_file.h:
// a link at the path is followed only to a regular file, which is replaced while the link
// stays, and the folder is flushed after the rename.
#pragma once

#include <string>

// False with why set when the text is not in place. The new file is readable by everyone
// (0644), whatever the file it replaces allowed.
bool WriteFileWhole(const std::string& path, const std::string& text, std::string* why);
