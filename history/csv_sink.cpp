#include "history/csv_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "history/store.h"

namespace history {

namespace {

CsvWriteFn writeHook = nullptr;

// Longer than any row or the header (about 150 and 220 bytes): a file that ends in a longer run
// without a line break ends in something other than a cut row, which is never cut off.
constexpr off_t kCutRowMax = 4096;

}  // namespace

void SetCsvWriteHook(CsvWriteFn fn) {
  writeHook = fn;
}

CsvSink::~CsvSink() {
  if (fd_ >= 0) close(fd_);
}

bool CsvSink::OpenFd(std::string* why) {
  // Read too, to see how the file ends; a file this user may only write is appended to as it
  // is.
  constexpr int kFlags = O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(path_.c_str(), O_RDWR | kFlags, 0644);
  if (fd < 0 && errno == EACCES) fd = open(path_.c_str(), O_WRONLY | kFlags, 0644);
  if (fd < 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (why) *why = "not a regular file";
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  if (st.st_size > 0 && !CutBackToWholeRows(st.st_size)) {
    if (why) *why = std::strerror(errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  struct stat now {};
  bytes_ = fstat(fd_, &now) == 0 ? static_cast<long>(now.st_size) : 0;
  if (bytes_ == 0 && !WriteAll(CsvHeader())) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  return true;
}

bool CsvSink::Open(const std::string& path, long limitBytes, std::string* why) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_ = path;
  limit_ = limitBytes > 0 ? limitBytes : kCsvLimitDefault;
  return OpenFd(why);
}

bool CsvSink::CutBackToWholeRows(off_t size) {
  char last = 0;
  if (pread(fd_, &last, 1, size - 1) != 1) return errno == EBADF;  // open for writing only
  if (last == '\n') return true;
  // The last row was cut short: the file is cut back to the line break before it, when that is
  // no further back than a row can be long.
  char buf[kCutRowMax];
  const off_t from = size > kCutRowMax ? size - kCutRowMax : 0;
  const auto want = static_cast<std::size_t>(size - from);
  if (pread(fd_, buf, want, from) != static_cast<ssize_t>(want)) return false;
  off_t keep = from == 0 ? 0 : -1;  // a file of one cut line: not even its header was whole
  for (std::size_t i = want; i-- > 0;) {
    if (buf[i] == '\n') {
      keep = from + static_cast<off_t>(i) + 1;
      break;
    }
  }
  if (keep >= 0 && ftruncate(fd_, keep) == 0) {
    qWarning("history file %s ended in a cut row (%lld bytes); cut back to its last whole row",
             path_.c_str(), static_cast<long long>(size - keep));
    return true;
  }
  // Not a cut row of ours, or no right to cut: the next row starts on a line of its own.
  const char newline = '\n';
  return write(fd_, &newline, 1) == 1;
}

bool CsvSink::WriteAll(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = writeHook != nullptr ? writeHook(fd_, p, left) : write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int why = n == 0 ? ENOSPC : errno;
      // Take back what this text put in the file, so that no cut row stays behind; shrinking
      // a file needs no free space. The file is appended to, so its end is where the text began.
      const auto written = static_cast<off_t>(text.size() - left);
      struct stat st {};
      if (written > 0 && fstat(fd_, &st) == 0 && st.st_size >= written) {
        if (ftruncate(fd_, st.st_size - written) == 0) bytes_ -= static_cast<long>(written);
      }
      errno = why;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    bytes_ += static_cast<long>(n);
  }
  return true;
}

void CsvSink::Rotate() {
  close(fd_);
  fd_ = -1;
  // Replaces an existing FILE.1, so OpenFd then finds the name free and starts a new file.
  std::rename(path_.c_str(), (path_ + ".1").c_str());
  std::string why;
  if (!OpenFd(&why)) {
    qWarning("history file %s not reopened after rotation: %s", path_.c_str(), why.c_str());
    // OpenFd may fail after setting fd_, when the header could not be written.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
}

void CsvSink::Append(const std::string& line) {
  if (fd_ < 0) return;
  const auto size = static_cast<long>(line.size());
  // With limit 1000 and 950 bytes present, a line of 50 still fits and one of 60 rotates. A line
  // longer than the limit is written after a single rotation.
  if (bytes_ > 0 && bytes_ + size > limit_) {
    Rotate();
    if (fd_ < 0) return;
  }
  if (!WriteAll(line)) {
    qWarning("history file %s: write failed (%s); no more samples go to it", path_.c_str(),
             std::strerror(errno));
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace history
