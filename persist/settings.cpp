// The settings file: a two-token header and thirteen key/value entries holding the operator's
// main-panel setup. Reading is positional, token by token, with the rules of formatted input
// ("%s %d", "%s %f", "%s %lf"), so hand-edited files with other blanks or line breaks still
// load, and a missing line shifts the entries after it. The file is read whole (it is small;
// persist/settings_scan.h reads it) and every entry before any control is set; it is saved
// through the replace of core/replace_file.h.
#include "persist/settings.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "board/config.h"
#include "clock/entry.h"
#include "core/regular_file.h"
#include "core/replace_file.h"
#include "core/version.h"
#include "core/log.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "panel/uir_table.h"
#include "persist/settings_scan.h"
#include "signal/dac.h"

namespace {

// The first line names the program version (core/version.h); its first word marks the file
// as this program's.
constexpr const char* kHeaderWord = "ZORV_KELDOR_C/D";
constexpr const char* kHeaderName = "ZORV_KELDOR_C/D V";
constexpr const char* kDefaultFile = "settings.cfg";
using settings_scan::kTokenSize;

enum class ValueType { Int, UInt, Float, Double };

struct Entry {
  const char* key;
  int control;
  ValueType type;
  const char* format;  // the line as written
};

constexpr Entry kEntries[] = {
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

// Each entry is read and written in the type its control declares in the panel resource: an
// entry of another type fails the build here (the note names the entry's row).
constexpr DType DeclaredAs(ValueType type) {
  switch (type) {
    case ValueType::Int:
      return DType::Int;
    case ValueType::UInt:
      return DType::UInt;
    case ValueType::Float:
      return DType::Float;
    case ValueType::Double:
      return DType::Double;
  }
  return DType::None;
}
consteval int FirstEntryOfAnotherType() {
  for (int i = 0; i < kNumEntries; ++i) {
    if (CtrlDefOf(PANELMAIN, kEntries[i].control).type != DeclaredAs(kEntries[i].type)) return i;
  }
  return -1;
}
static_assert(FirstEntryOfAnotherType() == -1,
              "a settings entry is not of its control's type in the panel resource");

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

int Lower(int c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool SameKey(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; a++, b++)
    if (Lower(static_cast<unsigned char>(*a)) != Lower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// One entry's value as read, before it goes into its control.
struct ReadValue {
  bool read = false;  // the key matched and a value of the entry's type was read
  int i = 0;
  float f = 0;
  double d = 0;
};

// One entry: "%s" then the value; read when both items were read and the key matches.
ReadValue ReadEntry(settings_scan::Scanner* scanner, const Entry& entry) {
  ReadValue v;
  char token[kTokenSize];
  bool tooLong = false;
  if (!scanner->Token(token, &tooLong)) return v;
  bool read = false;
  switch (entry.type) {
    case ValueType::Int:
    case ValueType::UInt:
      read = scanner->Int(&v.i);
      break;
    case ValueType::Float:
      read = scanner->Float(&v.f);
      v.d = v.f;
      break;
    case ValueType::Double:
      read = scanner->Double(&v.d);
      break;
  }
  // A NaN has no place in any range; the control keeps its value.
  v.read = read && !tooLong && SameKey(token, entry.key) && !std::isnan(v.d);
  return v;
}

void ApplyEntry(const Entry& entry, const ReadValue& v) {
  switch (entry.type) {
    case ValueType::Int:
      SetCtrlVal(panelMain, entry.control, v.i);
      break;
    case ValueType::UInt:
      SetCtrlVal(panelMain, entry.control, static_cast<unsigned>(v.i));
      break;
    case ValueType::Float:
      if (entry.control == PANELMAIN_DATA_AMPLITUDE ||
          entry.control == PANELMAIN_DATA_AMPLITUDE_DEL) {
        RestoreAmplitude(entry.control, v.f);  // kept until the board's maximum is known
        break;
      }
      [[fallthrough]];
    case ValueType::Double:
      SetCtrlVal(panelMain, entry.control, v.d);  // limited to the control's range
      break;
  }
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

struct SettingsState {
  SettingsWriteFn writeHook = nullptr;  // a test's stand-in for write(2)
  // Settings files no save may replace, with the reason: a restore found them but could not
  // read them (no permission, not a regular file, a read error, too large), so their contents
  // are unknown; or they are another program's file of the same name.
  std::map<std::string, std::string> protectedFiles;
};
// Made on first use: a save at exit may come after other modules' statics are gone.
SettingsState& State() {
  static SettingsState state;
  return state;
}
std::map<std::string, std::string>& ProtectedFiles() {
  return State().protectedFiles;
}
constexpr const char* kUnreadable = "it could not be read at start-up and is left as it was";
constexpr const char* kForeign = "it is not a settings file of this program and is left as it was";
constexpr const char* kTooLarge = "it is larger than any settings file and is left as it was";
constexpr const char* kOverlong = "it holds an item longer than any setting and is left as it was";

}  // namespace

void ResetSettingsState() {
  State() = {};
}

void SetSettingsWriteHook(SettingsWriteFn fn) {
  State().writeHook = fn;
}

namespace {

// Saves through replace (ReplaceFile or ReplaceFileIn, core/replace_file.h); key names the file
// among the protected ones.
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
  std::string text;
  const WholeRead read = ReadWholeFile(file, settings_scan::kMaxFileBytes, &text);
  std::fclose(file);
  if (read == WholeRead::kTooLarge) {
    // Refused at once, as a file with no entry would be, and left as it was.
    ProtectedFiles()[path] = kTooLarge;
    DbugPrintf("Settings file %s refused: larger than any settings file (at most %zu bytes)\n",
               path, settings_scan::kMaxFileBytes);
    return kNumEntries;
  }

  // Every entry is read before any control is set, so a file refused part way changes nothing.
  ReadValue values[kNumEntries];
  bool ours = false;
  bool overlong = false;
  {
    CLocaleScope cLocale;
    settings_scan::Scanner scanner(text);
    char header[kTokenSize];
    bool tooLong = false;
    scanner.Token(header, &tooLong);
    ours = !tooLong && std::strcmp(header, kHeaderWord) == 0;
    scanner.Token(header, &tooLong);
    for (int i = 0; i < kNumEntries; i++) values[i] = ReadEntry(&scanner, kEntries[i]);
    overlong = scanner.Overlong();
  }
  if (overlong) {
    ProtectedFiles()[path] = kOverlong;
    DbugPrintf("Settings file %s refused: it holds an item of more than %zu characters\n", path,
               settings_scan::kMaxItemLength);
    return kNumEntries;
  }
  int failures = 0;
  for (int i = 0; i < kNumEntries; i++) {
    if (values[i].read) {
      ApplyEntry(kEntries[i], values[i]);
    } else {
      failures++;
      DbugPrintf("Settings file %s: %s not restored\n", path, kEntries[i].key);
    }
  }
  if (read == WholeRead::kFailed) {
    ProtectedFiles()[path] = kUnreadable;
    DbugPrintf("Settings file %s could not be read to its end\n", path);
  } else if (!ours && failures == kNumEntries) {
    // Someone else's settings.cfg (a common name): never overwritten with ours.
    ProtectedFiles()[path] = kForeign;
    DbugPrintf("Settings file %s is not a settings file of this program\n", path);
  } else {
    ProtectedFiles().erase(path);
  }

  ShowSetupLoaded(LoadedName(path));
  history::NoteMarker(history::kConfigLoad);
  return failures;
}

}  // namespace

int SaveSettings(const char* path, std::string* why) {
  return Save(path, why, [path](const std::string& text) {
    return ReplaceFile(path, text, {.write = State().writeHook});
  });
}

int SaveSettingsIn(int dirFd, const char* name, std::string* why) {
  return Save(name, why, [dirFd, name](const std::string& text) {
    return ReplaceFileIn(dirFd, name, text, {.write = State().writeHook});
  });
}

std::size_t MaxSettingsNameLength() {
  return MaxReplaceNameLength();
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
  std::string text;
  const WholeRead read = ReadWholeFile(file, settings_scan::kMaxFileBytes, &text);
  std::fclose(file);
  if (read == WholeRead::kTooLarge) return false;
  char word[kTokenSize];
  bool tooLong = false;
  settings_scan::Scanner scanner(text);
  return scanner.Token(word, &tooLong) && !tooLong && std::strcmp(word, kHeaderWord) == 0;
}

static_assert(kNumEntries == kSettingsEntries);
