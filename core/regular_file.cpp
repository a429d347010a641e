/*
 * Both openers pass a fresh descriptor through one check that wraps it in a stream; the whole-file
 * read then works on the descriptor beneath, bypassing the stream's buffer.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Takes over fd: it ends up inside the returned stream or closed.
FILE* ReadRegular(int fd) {
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    // Set after close, which may itself change errno.
    errno = why;
    return nullptr;
  }
  // Non-blocking mode was needed only for the open; later reads are ordinary ones.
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

WholeRead ReadWholeFile(FILE* file, std::size_t maxBytes, std::string* text) {
  text->clear();
  const int fd = fileno(file);
  struct stat st {};
  if (fstat(fd, &st) != 0) return WholeRead::kFailed;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
    return WholeRead::kTooLarge;
  }
  // One byte more than allowed tells a file that grew from one that ends at the limit.
  text->resize(maxBytes + 1);
  std::size_t got = 0;
  while (got < text->size()) {
    // Starts at the descriptor's current offset, so nothing may have been read through the stream
    // before.
    const ssize_t n = read(fd, text->data() + got, text->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int why = errno;
      text->resize(got);
      errno = why;
      return WholeRead::kFailed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // With maxBytes 10, got 10 is accepted and got 11 refused.
  if (got > maxBytes) {
    text->clear();
    return WholeRead::kTooLarge;
  }
  text->resize(got);
  return WholeRead::kRead;
}
