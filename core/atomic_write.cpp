#include "core/atomic_write.h"

#include "core/replace_file.h"

bool WriteFileWhole(const std::string& path, const std::string& text, std::string* why) {
  // An export is a new file for anyone to read, whatever the file it replaces allowed; a
  // read-only file at the path is replaced too, as a move over it would.
  const std::string error = ReplaceFile(path, text, {.refuseReadOnly = false, .mode = 0644});
  if (error.empty()) return true;
  *why = error;
  return false;
}
