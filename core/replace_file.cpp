#include "core/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kTemporaryInfix = ".tmp";  // "<file>.tmp<pid>"
// A process number has at most 7 digits on Linux (pid_max is at most 2^22).
constexpr std::size_t kMaxPidDigits = 7;

bool WriteAll(int fd, const std::string& text, ReplaceWriteFn writeFn) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = writeFn != nullptr ? writeFn(fd, p, left) : write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Our temporary files are named "<file>.tmp<pid>" beside the file. A replace holds a lock on
// its temporary file while it exists, so one without a lock was left by a process that was
// killed; each replace removes those (and only those: regular files of this user with exactly
// that name pattern), so no temporary file outlives the next replace.
void RemoveStaleTemporaries(int dirFd, const std::string& name) {
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    close(listFd);
    return;
  }
  const std::string prefix = name + kTemporaryInfix;
  while (const dirent* e = readdir(d)) {
    const std::string stale = e->d_name;
    if (stale.size() <= prefix.size() || stale.compare(0, prefix.size(), prefix) != 0) continue;
    if (stale.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    const int fd = openat(dirFd, stale.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirFd, stale.c_str(), 0);
    }
    close(fd);
  }
  closedir(d);
}

}  // namespace

std::string ReplaceFileIn(int dirFd, const std::string& name, const std::string& text,
                          const ReplaceOptions& options) {
  struct stat st;
  bool exists = false;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return "it is a link";
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    exists = true;
    if (options.refuseReadOnly &&
        ((st.st_mode & 0222) == 0 || faccessat(dirFd, name.c_str(), W_OK, 0) != 0)) {
      return "the file is read-only";
    }
  } else if (errno != ENOENT) {
    return std::strerror(errno);
  }

  RemoveStaleTemporaries(dirFd, name);
  const std::string temp = name + kTemporaryInfix + std::to_string(getpid());
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dirFd, temp.c_str(), kCreate, 0666);
  if (fd < 0 && errno == EEXIST) {  // ours, left by an earlier process with this number
    unlinkat(dirFd, temp.c_str(), 0);
    fd = openat(dirFd, temp.c_str(), kCreate, 0666);
  }
  if (fd < 0) return std::strerror(errno);
  flock(fd, LOCK_EX | LOCK_NB);  // marks the temporary file as in use
  if (options.mode >= 0) {
    fchmod(fd, static_cast<mode_t>(options.mode) & 07777);
  } else if (exists) {
    fchmod(fd, st.st_mode & 07777);
  }
  if (exists) {
    // Keep the owner the file had: a replace by another user (root, say) must not take the
    // file over and leave its owner unable to write it.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // No right to give files away: the one replacing it owned the file already, or it
      // becomes theirs as a new file would.
    }
  }

  bool ok = WriteAll(fd, text, options.write) && fsync(fd) == 0;
  int savedErrno = errno;
  if (ok && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) unlinkat(dirFd, temp.c_str(), 0);
  close(fd);  // after the rename: the lock marks the temporary file as in use until then
  if (!ok) return std::strerror(savedErrno);
  fsync(dirFd);  // makes the rename itself durable
  return "";
}

std::string ReplaceFile(const std::string& path, const std::string& text,
                        const ReplaceOptions& options) {
  std::string target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    const bool regular = real != nullptr && stat(real, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) target = real;
    std::free(real);
    if (!regular) return "it is a link to something other than a regular file";
  }
  const std::size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return std::strerror(EISDIR);
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return std::strerror(errno);
  std::string error = ReplaceFileIn(dirFd, name, text, options);
  close(dirFd);
  return error;
}

std::size_t MaxReplaceNameLength() {
  return NAME_MAX - std::strlen(kTemporaryInfix) - kMaxPidDigits;
}
