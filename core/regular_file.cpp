/*
 * Opens by path or by name in a folder without blocking, then checks the descriptor itself, so the
 * file checked is the file read.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

FILE* ReadRegular(int fd) {
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // st starts zeroed, so a failed fstat also ends as EINVAL.
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    // Set after close, which may change errno.
    errno = why;
    return nullptr;
  }
  // O_NONBLOCK was needed only for the open.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

FILE* OpenRegularFileForReading(const char* path) {
  return ReadRegular(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

FILE* OpenRegularFileForReadingIn(int dirFd, const char* name) {
  return ReadRegular(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}
