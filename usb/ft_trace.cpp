// The transfer trace's writer.
//
// The drift worker traces every burst, so a line costs no printf and no system call on the
// bus thread: it is formatted straight into a waiting block under a short lock. A writer
// thread of the trace's own takes the block to the file 100 ms after its first line (a crash
// loses at most that much), sooner when a block grows large, and the close, a reopen and the
// process's exit write whatever waits. The file is opened without blocking, so a FIFO nobody
// reads cannot stop the start, and a disk that fills up is told once instead of silently
// ending the trace.
#include "usb/ft_trace.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/runtime.h"

namespace {

constexpr LogModule kLog("trace");

using SteadyClock = std::chrono::steady_clock;

constexpr auto kFlushAfter = std::chrono::milliseconds(100);
constexpr size_t kBlockBytes = 256 << 10;     // written at once when this much waits
constexpr size_t kMaxWaitingBytes = 8 << 20;  // beyond this (a reader too slow) lines are dropped
constexpr int kCloseWaitMs = 1000;            // at close, how long a slow FIFO reader is waited for

enum class Kind { File, Fifo, Device };

struct Trace {
  // Order: io before m. m guards the waiting block and is held only to append or take it;
  // io is held while writing, so that blocks reach the file in order.
  std::mutex io;
  std::mutex m;
  std::condition_variable wake;

  // Under m.
  std::string waiting;
  SteadyClock::time_point waitingSince;
  unsigned long dropped = 0;  // lines dropped since the last report
  bool stop = false;
  bool writerRunning = false;

  // Under io.
  int fd = -1;
  Kind kind = Kind::File;
  std::string path;
  long fileBytes = 0;  // in the file now
  long limit = kFtTraceLimitDefault;
  bool failing = false;  // the last write failed and was told
  std::string out;       // the block being written
  std::thread writer;

  std::atomic<bool> open{false};
};

// Never destroyed: the drift worker may still trace while the process exits.
Trace& T() {
  static Trace* t = new Trace;
  return *t;
}

// Tells the operator, on the message log (standard error and the debug panel). Called with no
// trace lock held: the log may itself cause transfers.
void Tell(const std::string& text) {
  if (!text.empty()) kLog.Warning("%s\n", text.c_str());
}

// ---- the line ------------------------------------------------------------------------------

char* PutUnsigned(char* p, unsigned long long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Seconds with six decimals, as "%.6f" writes them, whatever the locale.
char* PutStamp(char* p, double seconds) {
  long long us = std::llround(seconds * 1e6);
  if (us < 0) {
    *p++ = '-';
    us = -us;
  }
  p = PutUnsigned(p, static_cast<unsigned long long>(us) / 1000000);
  *p++ = '.';
  unsigned long long frac = static_cast<unsigned long long>(us) % 1000000;
  for (int i = 5; i >= 0; --i) {
    p[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  return p + 6;
}

constexpr size_t kStampMax = 32;

// ---- writing (io held) -----------------------------------------------------------------------

std::string ErrorText(int error) {
  return std::strerror(error);
}

// The file reached its limit: it becomes FILE.1 (replacing an older one) and FILE starts
// empty, so a trace never takes more than twice its limit on disk and keeps the latest lines.
void Rotate(Trace& t, std::string* report) {
  ::close(t.fd);
  std::rename(t.path.c_str(), (t.path + ".1").c_str());
  t.fd =
      ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  t.fileBytes = 0;
  if (t.fd < 0) {
    *report = "The trace file " + t.path + " could not be started again after it reached its " +
              "limit (" + ErrorText(errno) + "); tracing stopped.";
    t.open = false;
  }
}

// Writes bytes; true when all went. A FIFO or device that takes no more now is waited for up
// to waitMs. On failure *written says how much went.
bool WriteAll(Trace& t, const char* data, size_t size, int waitMs, size_t* written, int* error) {
  *written = 0;
  while (*written < size) {
    const ssize_t n = ::write(t.fd, data + *written, size - *written);
    if (n > 0) {
      *written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waitMs > 0) {
      pollfd p{t.fd, POLLOUT, 0};
      if (::poll(&p, 1, waitMs) > 0) continue;
    }
    *error = n < 0 ? errno : EIO;
    return false;
  }
  return true;
}

// Writes t.out (whole lines) to the file, rotating at the limit. Lines that cannot be written
// are told of once and dropped; a FIFO reader that is only slow gets them later (they are put
// back in front of the waiting block).
void WriteOut(Trace& t, int waitMs, std::string* report) {
  size_t done = 0;
  while (done < t.out.size() && t.fd >= 0) {
    size_t end = t.out.size();
    if (t.kind == Kind::File && t.fileBytes + static_cast<long>(end - done) > t.limit) {
      // Whole lines up to the limit; an empty file takes at least one line.
      const long room = t.limit - t.fileBytes;
      const size_t cut =
          room > 0 ? t.out.rfind('\n', done + static_cast<size_t>(room) - 1) : std::string::npos;
      if (cut != std::string::npos && cut >= done) {
        end = cut + 1;
      } else if (t.fileBytes > 0) {
        Rotate(t, report);
        continue;
      } else {
        end = t.out.find('\n', done) + 1;
      }
    }
    size_t written = 0;
    int error = 0;
    const bool ok = WriteAll(t, t.out.data() + done, end - done, waitMs, &written, &error);
    t.fileBytes += static_cast<long>(written);
    if (ok) {
      if (t.failing) *report = "The trace file " + t.path + " is written again.";
      t.failing = false;
      done = end;
      continue;
    }
    if (error == EAGAIN) {
      // A reader that is only slow: the rest (it may finish a line already begun) goes first
      // at the next attempt.
      std::string rest = t.out.substr(done + written);
      std::lock_guard<std::mutex> g(t.m);
      if (t.waiting.empty()) t.waitingSince = SteadyClock::now();
      t.waiting.insert(0, rest);
      break;
    }
    // A regular file keeps only whole lines: a part of a line written before the disk filled
    // is taken back.
    if (t.kind == Kind::File && written > 0) {
      const size_t lastEnd = t.out.rfind('\n', done + written - 1);
      const size_t keep = lastEnd == std::string::npos || lastEnd < done ? 0 : lastEnd + 1 - done;
      if (keep < written &&
          ::ftruncate(t.fd, t.fileBytes - static_cast<long>(written - keep)) == 0) {
        t.fileBytes -= static_cast<long>(written - keep);
      }
    }
    if (!t.failing) {
      *report = "The trace file " + t.path + " cannot be written (" + ErrorText(error) +
                "); trace lines are lost until it can be written again.";
    }
    t.failing = true;
    break;
  }
  t.out.clear();
}

// Takes the waiting block and writes it (io held).
void FlushLocked(Trace& t, int waitMs, std::string* report) {
  unsigned long dropped = 0;
  {
    std::lock_guard<std::mutex> g(t.m);
    t.out.swap(t.waiting);
    dropped = t.dropped;
    t.dropped = 0;
  }
  if (dropped > 0 && report->empty()) {
    *report = "The trace file " + t.path +
              " does not take the lines as fast as they come: " + std::to_string(dropped) +
              " lines dropped.";
  }
  if (t.fd >= 0) WriteOut(t, waitMs, report);
  t.out.clear();
}

void WriterLoop() {
  Trace& t = T();
  std::unique_lock<std::mutex> g(t.m);
  while (!t.stop) {
    if (t.waiting.empty()) {
      t.wake.wait(g);
      continue;
    }
    const auto due = t.waitingSince + kFlushAfter;
    if (t.waiting.size() < kBlockBytes && SteadyClock::now() < due) {
      t.wake.wait_until(g, due);
      continue;
    }
    g.unlock();
    std::string report;
    {
      std::lock_guard<std::mutex> io(t.io);
      FlushLocked(t, 0, &report);
    }
    Tell(report);
    g.lock();
  }
}

void StopWriter(Trace& t) {
  {
    std::lock_guard<std::mutex> g(t.m);
    if (!t.writerRunning) return;
    t.stop = true;
    t.writerRunning = false;
  }
  t.wake.notify_all();
  if (t.writer.joinable()) t.writer.join();
  std::lock_guard<std::mutex> g(t.m);
  t.stop = false;
}

void FlushAtExit() {
  Trace& t = T();
  std::string report;
  std::lock_guard<std::mutex> io(t.io);
  FlushLocked(t, kCloseWaitMs, &report);
  if (!report.empty()) std::fprintf(stderr, "prbsgen: %s\n", report.c_str());
}

// Opens path for the trace without blocking (io held). -1 with *why on failure.
int OpenTraceFile(const std::string& path, Kind* kind, long* size, std::string* why) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    *why = errno == ENXIO ? "it is a FIFO that no program reads" : ErrorText(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    *why = "it is no file, FIFO or character device";
    ::close(fd);
    return -1;
  }
  *kind = S_ISREG(st.st_mode) ? Kind::File : S_ISFIFO(st.st_mode) ? Kind::Fifo : Kind::Device;
  *size = *kind == Kind::File ? static_cast<long>(st.st_size) : 0;
  // A regular file never blocks; a FIFO or a device stays non-blocking so that a reader that
  // stalls only delays the trace, never the writer thread's close.
  return fd;
}

void Assign(Trace& t, int fd, Kind kind, long size) {
  if (t.fd >= 0) ::close(t.fd);
  t.fd = fd;
  t.kind = kind;
  t.fileBytes = size;
  t.failing = false;
  t.open = fd >= 0;
}

}  // namespace

void FtTraceLine(char direction, const void* bytes, DWORD count) {
  Trace& t = T();
  if (!t.open.load(std::memory_order_relaxed)) return;
  static const char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(bytes);
  if (p == nullptr) count = 0;
  bool notify = false;
  {
    std::lock_guard<std::mutex> g(t.m);
    if (t.waiting.size() > kMaxWaitingBytes) {
      // The file does not keep up; the writer tells how many lines were lost.
      ++t.dropped;
      return;
    }
    // Stamped under the lock, so that the lines of two threads stay in time order.
    const size_t at = t.waiting.size();
    if (at == 0) {
      t.waitingSince = SteadyClock::now();
      notify = true;
    }
    t.waiting.resize(at + kStampMax + 3 * static_cast<size_t>(count) + 1);
    char* const start = t.waiting.data() + at;
    char* q = PutStamp(start, Timer());
    *q++ = ' ';
    *q++ = direction;
    for (DWORD i = 0; i < count; ++i) {
      *q++ = ' ';
      *q++ = kHex[p[i] >> 4];
      *q++ = kHex[p[i] & 0xF];
    }
    *q++ = '\n';
    t.waiting.resize(at + static_cast<size_t>(q - start));
    notify = notify || t.waiting.size() >= kBlockBytes;
  }
  if (notify) t.wake.notify_one();
}

bool OpenFtTrace(const std::string& path, std::string* why) {
  Trace& t = T();
  std::string reason;
  Kind kind = Kind::File;
  long size = 0;
  const int fd = OpenTraceFile(path, &kind, &size, &reason);
  if (fd < 0) {
    if (why) *why = reason;
    return false;
  }
  CloseFtTrace();
  {
    std::lock_guard<std::mutex> io(t.io);
    t.path = path;
    Assign(t, fd, kind, size);
  }
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(FlushAtExit); });
  std::lock_guard<std::mutex> g(t.m);
  t.writerRunning = true;
  t.writer = std::thread(WriterLoop);
  return true;
}

bool ReopenFtTrace(std::string* why) {
  Trace& t = T();
  std::string report, reason;
  bool ok = false;
  {
    std::lock_guard<std::mutex> io(t.io);
    if (t.path.empty()) {
      if (why) why->clear();  // nothing was open: not a failure of its own
      return false;
    }
    FlushLocked(t, kCloseWaitMs, &report);
    Assign(t, -1, Kind::File, 0);
    Kind kind = Kind::File;
    long size = 0;
    const int fd = OpenTraceFile(t.path, &kind, &size, &reason);
    ok = fd >= 0;
    if (ok) Assign(t, fd, kind, size);
  }
  Tell(report);
  if (!ok && why) *why = reason;
  return ok;
}

void FlushFtTrace() {
  Trace& t = T();
  std::string report;
  {
    std::lock_guard<std::mutex> io(t.io);
    FlushLocked(t, kCloseWaitMs, &report);
  }
  Tell(report);
}

void SetFtTraceLimit(long bytes) {
  Trace& t = T();
  std::lock_guard<std::mutex> io(t.io);
  t.limit = bytes > 0 ? bytes : kFtTraceLimitDefault;
}

void CloseFtTrace() {
  Trace& t = T();
  t.open = false;
  StopWriter(t);
  std::string report;
  {
    std::lock_guard<std::mutex> io(t.io);
    FlushLocked(t, kCloseWaitMs, &report);
    Assign(t, -1, Kind::File, 0);
    t.path.clear();
    std::lock_guard<std::mutex> g(t.m);
    t.waiting.clear();  // a slow reader's rest, or a line that raced the close
    t.dropped = 0;
  }
  Tell(report);
}
