// The history's CSV file: each kept sample appended as one line, the file rotated like the
// transfer trace (at its limit it becomes FILE.1, replacing an older one, and FILE starts
// again with the header), so it never takes more than twice its limit on disk.
#pragma once

#include <string>

namespace history {

constexpr long kCsvLimitDefault = 64L * 1024 * 1024;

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
  // Appends one line (with its line break). A failed write is told once and ends the file's
  // recording; the samples stay in memory.
  void Append(const std::string& line);
  bool IsOpen() const { return fd_ >= 0; }

 private:
  bool OpenFd(std::string* why);
  bool WriteAll(const std::string& text);
  void Rotate();

  int fd_ = -1;
  std::string path_;
  long limit_ = kCsvLimitDefault;
  long bytes_ = 0;  // in the file now
};

}  // namespace history
