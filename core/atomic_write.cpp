/*
 * Creates, fills, syncs, then renames a temporary file; the first failure sets why and skips the
 * rename.
 */
#include "core/atomic_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool WriteFileWhole(const std::string& path, const std::string& text, std::string* why) {
  // rename cannot cross file systems, so the temporary file shares path's directory.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0 && ok) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // mkstemp creates mode 0600, hence the fchmod; contents must reach disk before the rename.
  if (ok) ok = fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  if (!ok) *why = std::strerror(errno);
  // Closes even after a failure, keeping the earlier error's text.
  if (close(fd) != 0 && ok) {
    ok = false;
    *why = std::strerror(errno);
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    *why = std::strerror(errno);
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}
