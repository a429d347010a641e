// The history's CSV file: each kept sample appended as one line, the file rotated like the
// transfer trace (at its limit it becomes FILE.1, replacing an older one, and FILE starts
// again with the header), so it never takes more than twice its limit on disk. The file holds
// whole rows only: a row a full disk cut short is cut off again, and a file found ending in a
// cut row (a crash, a cut that failed) is cut back to its last whole row when it is opened, so
// every row starts on its own line with all its fields.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace history {

constexpr long kCsvLimitDefault = 64L * 1024 * 1024;

// The write(2)-like function rows are written through; tests put in one that fails part way
// (a full disk). nullptr: write(2).
using CsvWriteFn = ssize_t (*)(int fd, const void* data, std::size_t size);
void SetCsvWriteHook(CsvWriteFn fn);

class CsvSink {
 public:
  CsvSink() = default;
  ~CsvSink();
  CsvSink(const CsvSink&) = delete;
  CsvSink& operator=(const CsvSink&) = delete;

  // Opens path for appending; only a regular file (or a new one) qualifies, and the open never
  // blocks (a named pipe would hang the caller until a reader came). A new or empty file gets
  // the header. False with why set on failure.
  bool Open(const std::string& path, long limitBytes, std::string* why);
  // Appends one line (with its line break). A failed write takes back what it wrote of the
  // line, is told once and ends the file's recording; the samples stay in memory.
  void Append(const std::string& line);
  bool IsOpen() const { return fd_ >= 0; }

 private:
  bool OpenFd(std::string* why);
  bool WriteAll(const std::string& text);
  // Cuts a row left without its line break back to the last whole row; false when the file
  // could not be read or cut.
  bool CutBackToWholeRows(off_t size);
  void Rotate();

  int fd_ = -1;
  std::string path_;
  long limit_ = kCsvLimitDefault;
  long bytes_ = 0;  // in the file now
};

}  // namespace history
