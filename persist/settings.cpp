// The settings file: a two-token header and thirteen key/value entries holding the operator's
// main-panel setup. Reading is positional, token by token, with the rules of formatted input
// ("%s %d", "%s %f", "%s %lf"), so hand-edited files with other blanks or line breaks still
// load, and a missing line shifts the entries after it.
#include "persist/settings.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <functional>
#include <climits>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/config.h"
#include "clock/entry.h"
#include "core/regular_file.h"
#include "core/version.h"
#include "core/log.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/status.h"
#include "panel/uir.h"
#include "signal/dac.h"

namespace {

// The first line names the program version (core/version.h); its first word marks the file
// as this program's.
constexpr const char* kHeaderWord = "ZORV_KELDOR_C/D";
constexpr const char* kHeaderName = "ZORV_KELDOR_C/D V";
constexpr const char* kDefaultFile = "settings.cfg";
constexpr std::size_t kTokenSize = 80;
constexpr const char* kTemporaryInfix = ".tmp";  // "<file>.tmp<pid>"
// A process number has at most 7 digits on Linux (pid_max is at most 2^22).
constexpr std::size_t kMaxPidDigits = 7;  // a key: at most 79 characters and the terminator

enum class ValueType { Int, UInt, Float, Double };

struct Entry {
  const char* key;
  int control;
  ValueType type;
  const char* format;  // the line as written
};

const Entry kEntries[] = {
    {"FREQUENCY", PANELMAIN_FREQUENCY, ValueType::Double, "FREQUENCY %.4f\n"},
    {"B_DIVIDER", PANELMAIN_B_DIVIDER, ValueType::UInt, "B_DIVIDER %d\n"},
    {"OUT_A_POWER", PANELMAIN_OUT_A_POWER, ValueType::Int, "OUT_A_POWER %d\n"},
    {"OUT_B_POWER", PANELMAIN_OUT_B_POWER, ValueType::Int, "OUT_B_POWER %d\n"},
    {"CLOCKOUT_MUTE", PANELMAIN_CLOCKOUT_MUTE, ValueType::Int, "CLOCKOUT_MUTE %d\n"},
    {"DATA_SELECT", PANELMAIN_DATA_SELECT, ValueType::Int, "DATA_SELECT %d\n"},
    {"PHASE_SHIFT", PANELMAIN_PHASE_SHIFT, ValueType::Float, "PHASE_SHIFT %.3f\n"},
    {"DATA_AMPLITUDE", PANELMAIN_DATA_AMPLITUDE, ValueType::Float, "DATA_AMPLITUDE %.3f\n"},
    {"PHASE_SHIFT_DEL", PANELMAIN_PHASE_SHIFT_DEL, ValueType::Float, "PHASE_SHIFT_DEL %.3f\n"},
    {"DATA_AMPLITUDE_DEL", PANELMAIN_DATA_AMPLITUDE_DEL, ValueType::Float,
     "DATA_AMPLITUDE_DEL %.3f\n"},
    {"DIVIDER_4726", PANELMAIN_DIVIDER_4726, ValueType::Int, "DIVIDER_4726 %d\n"},
    {"ALL_ENABLE", PANELMAIN_ALL_ENABLE, ValueType::Int, "ALL_ENABLE %d\n"},
    {"EXTERNAL_FS", PANELMAIN_EXTERNAL_FS, ValueType::Int, "EXTERNAL_FS %d\n"},
};
constexpr int kNumEntries = sizeof kEntries / sizeof kEntries[0];

SettingsWriteFn writeHook = nullptr;

// The file is the same whatever the desktop's language: numbers are always written and read
// with a decimal point, never a comma. The program's locale (set from the environment by the
// toolkit) is switched to "C" for this thread while a file is formatted or parsed.
class CLocaleScope {
 public:
  CLocaleScope() {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    previous_ = cLocale != nullptr ? uselocale(cLocale) : nullptr;
  }
  ~CLocaleScope() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_ = nullptr;
};

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(int c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLetter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int Lower(int c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool SameKey(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; a++, b++)
    if (Lower(static_cast<unsigned char>(*a)) != Lower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// Formatted input over a stream, one conversion at a time, with the standard rules: blanks
// and line breaks before an item are skipped; an item is the longest run of characters that
// is, or begins, a valid item; the first character after it stays unread. Only one character
// is ever pushed back, as the C library does.
class Scanner {
 public:
  explicit Scanner(FILE* file) : file_(file) {}

  // "%s". A token longer than 79 characters is read whole but kept only as "too long", so it
  // can never overrun the key buffer and never equals a key.
  bool Token(char (&token)[kTokenSize], bool* tooLong) {
    SkipSpace();
    std::size_t length = 0;
    *tooLong = false;
    int c;
    while ((c = std::getc(file_)) != EOF && !IsSpace(c)) {
      if (length + 1 < kTokenSize) {
        token[length++] = static_cast<char>(c);
      } else {
        *tooLong = true;
      }
    }
    if (c != EOF) std::ungetc(c, file_);
    token[length] = '\0';
    return length > 0;
  }

  // "%d". Values beyond int are limited to it.
  bool Int(int* value) {
    SkipSpace();
    text_.clear();
    bool negative = false;
    if (AcceptIf([](int c) { return c == '+' || c == '-'; })) negative = text_[0] == '-';
    long long magnitude = 0;
    bool digits = false;
    while (AcceptIf(IsDigit)) {
      digits = true;
      if (magnitude <= 1LL << 32) magnitude = magnitude * 10 + (text_.back() - '0');
    }
    if (!digits) return false;
    long long v = negative ? -magnitude : magnitude;
    *value = static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    return true;
  }

  // "%lf" and "%f": decimal or hexadecimal floating point, infinity or NaN.
  bool Double(double* value) {
    if (!FloatText()) return false;
    *value = std::strtod(text_.c_str(), nullptr);
    return true;
  }
  bool Float(float* value) {
    if (!FloatText()) return false;
    *value = std::strtof(text_.c_str(), nullptr);
    return true;
  }

 private:
  // Any item longer than this is no number this program could have written; it is consumed
  // and fails.
  static constexpr std::size_t kMaxNumberText = 256;

  void SkipSpace() {
    int c;
    while ((c = std::getc(file_)) != EOF && IsSpace(c)) {
    }
    if (c != EOF) std::ungetc(c, file_);
  }

  // Consumes the next character when it satisfies pred, appending it to text_.
  template <typename Pred>
  bool AcceptIf(Pred pred) {
    int c = std::getc(file_);
    if (c == EOF) return false;
    if (!pred(c)) {
      std::ungetc(c, file_);
      return false;
    }
    if (text_.size() < kMaxNumberText) {
      text_.push_back(static_cast<char>(c));
    } else {
      tooLong_ = true;
    }
    return true;
  }
  bool Accept(char wanted) {
    return AcceptIf([wanted](int c) { return Lower(c) == wanted; });
  }
  bool AcceptWord(const char* rest) {  // the remaining letters of "inf", "nan", ...
    for (; *rest != '\0'; rest++)
      if (!Accept(*rest)) return false;
    return true;
  }
  int Digits(bool (*isDigit)(int)) {
    int n = 0;
    while (AcceptIf(isDigit)) n++;
    return n;
  }

  // Reads the longest prefix of a floating-point number into text_; true when it is whole.
  bool FloatText() {
    SkipSpace();
    text_.clear();
    tooLong_ = false;
    bool whole = NumberBody();
    return whole && !tooLong_;
  }
  bool NumberBody() {
    AcceptIf([](int c) { return c == '+' || c == '-'; });
    if (Accept('i')) {
      if (!AcceptWord("nf")) return false;
      if (!Accept('i')) return true;  // "inf"
      return AcceptWord("nity");
    }
    if (Accept('n')) {
      if (!AcceptWord("an")) return false;
      if (!Accept('(')) return true;
      while (AcceptIf([](int c) { return IsDigit(c) || IsLetter(c) || c == '_'; })) {
      }
      return Accept(')');
    }
    bool hex = false;
    int mantissaDigits = 0;
    if (AcceptIf([](int c) { return c == '0'; })) {
      mantissaDigits = 1;
      if (Accept('x')) {
        hex = true;
        mantissaDigits = 0;
      }
    }
    bool (*digit)(int) = hex ? IsHexDigit : IsDigit;
    mantissaDigits += Digits(digit);
    if (Accept('.')) mantissaDigits += Digits(digit);
    if (mantissaDigits == 0) return false;
    if (Accept(hex ? 'p' : 'e')) {
      AcceptIf([](int c) { return c == '+' || c == '-'; });
      return Digits(IsDigit) > 0;
    }
    return true;
  }

  FILE* file_;
  std::string text_;
  bool tooLong_ = false;
};

// One entry: "%s" then the value; true when both items were read and the key matches.
bool RestoreEntry(Scanner* scanner, const Entry& entry) {
  char token[kTokenSize];
  bool tooLong = false;
  if (!scanner->Token(token, &tooLong)) return false;
  int i = 0;
  float f = 0;
  double d = 0;
  bool read = false;
  switch (entry.type) {
    case ValueType::Int:
    case ValueType::UInt:
      read = scanner->Int(&i);
      break;
    case ValueType::Float:
      read = scanner->Float(&f);
      d = f;
      break;
    case ValueType::Double:
      read = scanner->Double(&d);
      break;
  }
  if (!read || tooLong || !SameKey(token, entry.key)) return false;
  // A NaN has no place in any range; the control keeps its value.
  if (std::isnan(d)) return false;
  switch (entry.type) {
    case ValueType::Int:
      SetCtrlVal(panelMain, entry.control, i);
      break;
    case ValueType::UInt:
      SetCtrlVal(panelMain, entry.control, static_cast<unsigned>(i));
      break;
    case ValueType::Float:
      if (entry.control == PANELMAIN_DATA_AMPLITUDE ||
          entry.control == PANELMAIN_DATA_AMPLITUDE_DEL) {
        RestoreAmplitude(entry.control, f);  // kept until the board's maximum is known
        break;
      }
      [[fallthrough]];
    case ValueType::Double:
      SetCtrlVal(panelMain, entry.control, d);  // limited to the control's range
      break;
  }
  return true;
}

// "settings.cfg" itself is shown as nothing; any other file by its name without folders,
// whether the path uses '\' or '/'.
std::string LoadedName(const char* path) {
  if (std::strcmp(path, kDefaultFile) == 0) return "";
  const char* name = path;
  for (const char* p = path; *p != '\0'; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

std::string FormatSettings() {
  std::string text = std::string(kHeaderName) + kVersion + "\n";
  char line[128];
  for (const Entry& entry : kEntries) {
    switch (entry.type) {
      case ValueType::Int: {
        int v = 0;
        GetCtrlVal(panelMain, entry.control, &v);
        std::snprintf(line, sizeof line, entry.format, v);
        break;
      }
      case ValueType::UInt: {
        unsigned v = 0;
        GetCtrlVal(panelMain, entry.control, &v);
        std::snprintf(line, sizeof line, entry.format, static_cast<int>(v));
        break;
      }
      case ValueType::Float: {
        const float v = DacValueToSave(entry.control);
        std::snprintf(line, sizeof line, entry.format, static_cast<double>(v));
        break;
      }
      case ValueType::Double: {
        double v = 0;
        GetCtrlVal(panelMain, entry.control, &v);
        std::snprintf(line, sizeof line, entry.format, v);
        break;
      }
    }
    text += line;
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = writeHook != nullptr ? writeHook(fd, p, left) : write(fd, p, left);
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

// Our temporary files are named "<file>.tmp<pid>" beside the file. A save holds a lock on its
// temporary file while it exists, so one without a lock was left by a save that was killed;
// each save removes those (and only those: regular files of this user with exactly that name
// pattern), so no temporary file outlives the next save.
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

// The file `name` in the folder open as dirFd is replaced, never rewritten in place: the text
// goes into a new file beside it, which is flushed to the disk and then renamed over the old
// one. A crash, a full disk or a failing write therefore leaves either the old file or the new
// one, never a truncated one. Every step names the file relative to the folder and none
// follows a link: a link put in the file's place is refused, and one put there while the save
// runs is itself replaced, so nothing outside the folder is ever written. Returns why nothing
// was saved, or an empty text.
std::string ReplaceFileIn(int dirFd, const std::string& name, const std::string& text) {
  struct stat st;
  bool exists = false;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return "it is a link";
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    exists = true;
    // A file without write permission is read-only on purpose, even to someone who could
    // replace it (the owner of the folder, root).
    if ((st.st_mode & 0222) == 0 || faccessat(dirFd, name.c_str(), W_OK, 0) != 0) {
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
  if (exists) {
    // Keep the permissions and the owner the file had: a save by another user (root, say)
    // must not take the file over and leave its owner unable to save.
    fchmod(fd, st.st_mode & 07777);
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // No right to give files away: the one saving owned the file already, or it becomes
      // theirs as a new file would.
    }
  }

  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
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

// A save to a path the operator chose. A link there is followed only to a regular file,
// which is replaced while the link stays; a link to a device, a pipe, a folder or nothing is
// left alone.
std::string ReplaceFile(const char* path, const std::string& text) {
  std::string target = path;
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path, nullptr);
    const bool regular = real != nullptr && stat(real, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) target = real;
    std::free(real);
    if (!regular) return "it is a link to something other than a regular file";
  }
  const std::size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return std::strerror(errno);
  std::string error = ReplaceFileIn(dirFd, name, text);
  close(dirFd);
  return error;
}

// Settings files no save may replace, with the reason: a restore found them but could not read
// them (no permission, not a regular file, a read error), so their contents are unknown; or
// they are another program's file of the same name.
std::map<std::string, std::string>& ProtectedFiles() {
  static std::map<std::string, std::string> paths;
  return paths;
}
constexpr const char* kUnreadable = "it could not be read at start-up and is left as it was";
constexpr const char* kForeign = "it is not a settings file of this program and is left as it was";

}  // namespace

void SetSettingsWriteHook(SettingsWriteFn fn) {
  writeHook = fn;
}

namespace {

// Saves through replace (ReplaceFile or ReplaceFileIn); key names the file among the
// protected ones.
int Save(const std::string& key, std::string* why,
         const std::function<std::string(const std::string&)>& replace) {
  std::string text;
  {
    CLocaleScope cLocale;
    text = FormatSettings();
  }
  const auto protectedFile = ProtectedFiles().find(key);
  const std::string error =
      protectedFile != ProtectedFiles().end() ? protectedFile->second : replace(text);
  if (!error.empty()) {
    DbugPrintf("Settings not saved to %s: %s\n", key.c_str(), error.c_str());
    if (why != nullptr) *why = error;
    return 0;
  }
  return 1;
}

int Restore(const char* path, FILE* file) {
  if (file == nullptr) {
    const int why = errno;
    if (why != ENOENT) ProtectedFiles()[path] = kUnreadable;
    DbugPrintf("Settings file %s cannot be opened: %s\n", path, std::strerror(why));
    errno = why;  // for the caller's message
    return -1;
  }
  int failures = 0;
  bool ours = false;
  {
    CLocaleScope cLocale;
    Scanner scanner(file);
    char header[kTokenSize];
    bool tooLong = false;
    scanner.Token(header, &tooLong);
    ours = !tooLong && std::strcmp(header, kHeaderWord) == 0;
    scanner.Token(header, &tooLong);
    for (const Entry& entry : kEntries) {
      if (!RestoreEntry(&scanner, entry)) {
        failures++;
        DbugPrintf("Settings file %s: %s not restored\n", path, entry.key);
      }
    }
  }
  if (std::ferror(file)) {
    ProtectedFiles()[path] = kUnreadable;
    DbugPrintf("Settings file %s could not be read to its end\n", path);
  } else if (!ours && failures == kNumEntries) {
    // Someone else's settings.cfg (a common name): never overwritten with ours.
    ProtectedFiles()[path] = kForeign;
    DbugPrintf("Settings file %s is not a settings file of this program\n", path);
  } else {
    ProtectedFiles().erase(path);
  }
  std::fclose(file);

  ShowSetupLoaded(LoadedName(path));
  history::NoteMarker(history::kConfigLoad);
  return failures;
}

}  // namespace

int SaveSettings(const char* path, std::string* why) {
  return Save(path, why, [path](const std::string& text) { return ReplaceFile(path, text); });
}

int SaveSettingsIn(int dirFd, const char* name, std::string* why) {
  return Save(name, why,
              [dirFd, name](const std::string& text) { return ReplaceFileIn(dirFd, name, text); });
}

std::size_t MaxSettingsNameLength() {
  return NAME_MAX - std::strlen(kTemporaryInfix) - kMaxPidDigits;
}

int RestoreSettings(const char* path) {
  return Restore(path, OpenRegularFileForReading(path));
}

int RestoreSettingsIn(int dirFd, const char* name) {
  return Restore(name, OpenRegularFileForReadingIn(dirFd, name));
}

void ReportRestore(int r) {
  if (r > 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Unable to Restore All Settings.  %d of %d Restored",
                  kSettingsEntries - r, kSettingsEntries);
    MessagePopup("Restore Error", text);
  } else if (r < 0) {
    MessagePopup("Restore Error", "Unable to find Restore File");
  }
}

bool IsSettingsFile(const char* path) {
  FILE* file = OpenRegularFileForReading(path);
  if (file == nullptr) return false;
  char word[kTokenSize];
  bool tooLong = false;
  Scanner scanner(file);
  const bool ours =
      scanner.Token(word, &tooLong) && !tooLong && std::strcmp(word, kHeaderWord) == 0;
  std::fclose(file);
  return ours;
}

namespace {

constexpr char kConfigExtension[] = ".cfg";

// File > Open lists "*.cfg" and no hidden files: a configuration saved under another name could
// never be opened again. A name without the extension gets it added ("lab.txt" is saved as
// "lab.txt.cfg"); a hidden name is refused. Returns the name to save to, or an empty text when
// nothing is to be saved (the reason was shown, or the operator declined).
std::string ConfigurationName(const std::string& chosen) {
  const size_t slash = chosen.find_last_of('/');
  const std::string base = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  if (base.empty() || base[0] == '.') {
    MessagePopup("Error",
                 ("A configuration cannot be saved as \"" + base +
                  "\": File > Open does not list names that begin with a dot. Choose another name.")
                     .c_str());
    return "";
  }
  const size_t n = sizeof kConfigExtension - 1;
  if (base.size() > n && base.compare(base.size() - n, n, kConfigExtension) == 0) return chosen;
  const std::string named = chosen + kConfigExtension;
  // The dialog asked about replacing the name typed, not this one.
  struct stat st;
  if (lstat(named.c_str(), &st) == 0) {
    const std::string question =
        "File > Open lists only .cfg files, so the configuration is saved as " +
        named.substr(slash == std::string::npos ? 0 : slash + 1) +
        ", which exists already. Replace it?";
    // Anything but a click on "Replace" (a closed box, no answer at all) keeps the file.
    char response[1] = {};
    if (GenericMessagePopup("Save Configuration", question.c_str(), "Cancel", "Replace", "",
                            response, 0, 0, VAL_GENERIC_POPUP_NO_CTRL, VAL_GENERIC_POPUP_BTN1,
                            VAL_GENERIC_POPUP_BTN1) != VAL_GENERIC_POPUP_BTN2) {
      return "";
    }
  }
  return named;
}

}  // namespace

void FileSaveAs(int, int, void*, int) {
  char path[260] = {};
  int chosen = FileSelectPopupEx("", "*.cfg", ".cfg",
                                 "Choose a filename to save as:", VAL_SAVE_BUTTON, 0, 1, path);
  if (chosen == VAL_NO_FILE_SELECTED) return;
  const std::string target = ConfigurationName(path);
  if (target.empty()) return;
  // The operator asked for this file explicitly; a save that did not happen must not pass
  // for one that did.
  if (SaveSettings(target.c_str()) == 0) {
    const std::string message = "Unable to save configuration to " + target;
    MessagePopup("Error", message.c_str());
  } else {
    SetStatusText("Saved " + target.substr(target.find_last_of('/') + 1));
  }
}

void FileOpen(int, int, void*, int) {
  char path[260] = {};
  int chosen =
      FileSelectPopupEx("", "*.cfg", "", "Choose a file to open", VAL_LOAD_BUTTON, 0, 0, path);
  if (chosen != VAL_EXISTING_FILE_SELECTED) return;
  // A file the operator chose that did not restore completely is told, as at start-up.
  ReportRestore(RestoreSettings(path));
  InitializeConfig();
}

static_assert(kNumEntries == kSettingsEntries);
