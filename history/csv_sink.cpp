/*
 * Appends lines to a size-limited file through a raw descriptor. Append rotates first when a line
 * would pass the limit, and opening and rotating share OpenFd, which writes the header into an
 * empty file. A negative fd_ means closed and turns later appends into no-ops. There is no lock
 * here; the store calls Append with its own mutex held.
 */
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

CsvSink::~CsvSink() {
  if (fd_ >= 0) close(fd_);
}

bool CsvSink::OpenFd(std::string* why) {
  const int fd =
      open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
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
  // What an earlier run left counts towards the limit, and a file with content gets no second
  // header.
  bytes_ = static_cast<long>(st.st_size);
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

// write may take only part of the text, so this loops; bytes_ grows with each part and stays right
// even if a later one fails.
bool CsvSink::WriteAll(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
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
