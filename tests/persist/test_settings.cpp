// The settings file: exact text written, positional reading, the loaded-file display, the
// dialogs of the File menu, and a save that never destroys the previous file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "persist/settings.h"
#include "persist/settings_scan.h"
#include "remote/commands.h"
#include "support/board_fixture.h"
#include "support/file_text.h"

namespace {

const char kDefaultText[] =
    "ZORV_KELDOR_C/D V1.3.0\n"
    "FREQUENCY 10.0000\n"
    "B_DIVIDER 0\n"
    "OUT_A_POWER 7\n"
    "OUT_B_POWER 7\n"
    "CLOCKOUT_MUTE 1\n"
    "DATA_SELECT 0\n"
    "PHASE_SHIFT 2.700\n"
    "DATA_AMPLITUDE 2.900\n"
    "PHASE_SHIFT_DEL 2.700\n"
    "DATA_AMPLITUDE_DEL 2.900\n"
    "DIVIDER_4726 16\n"
    "ALL_ENABLE 1\n"
    "EXTERNAL_FS 0\n";

// A file with non-default values for every entry, in the written layout.
const char kLabText[] =
    "ZORV_KELDOR_C/D V1.3.0\n"
    "FREQUENCY 12.3457\n"
    "B_DIVIDER 3\n"
    "OUT_A_POWER 2\n"
    "OUT_B_POWER 5\n"
    "CLOCKOUT_MUTE 0\n"
    "DATA_SELECT 1\n"
    "PHASE_SHIFT 1.234\n"
    "DATA_AMPLITUDE 2.500\n"
    "PHASE_SHIFT_DEL 0.900\n"
    "DATA_AMPLITUDE_DEL 3.100\n"
    "DIVIDER_4726 100\n"
    "ALL_ENABLE 0\n"
    "EXTERNAL_FS 1\n";

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

double Value(int control) {
  double v = 0;
  GetCtrlVal(panelMain, control, &v);
  return v;
}

class SettingsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    char tmpl[] = "/tmp/prbs_settings_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    SetSettingsWriteHook(nullptr);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    BoardTest::TearDown();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(SettingsTest, DefaultControlsAreSavedInTheExactLayout) {
  ASSERT_EQ(SaveSettings(Path("settings.cfg").c_str()), 1);
  EXPECT_EQ(ReadFile(Path("settings.cfg")), kDefaultText);
}

TEST_F(SettingsTest, SaveThenRestoreReproducesAllThirteenValues) {
  struct Setting {
    int control;
    double value;
    double tolerance;
  };
  const Setting settings[] = {
      {PANELMAIN_FREQUENCY, 12.34567, 0.00005},
      {PANELMAIN_B_DIVIDER, 3, 0},
      {PANELMAIN_OUT_A_POWER, 2, 0},
      {PANELMAIN_OUT_B_POWER, 5, 0},
      {PANELMAIN_CLOCKOUT_MUTE, 0, 0},
      {PANELMAIN_DATA_SELECT, 1, 0},
      {PANELMAIN_PHASE_SHIFT, 1.234, 0.0005},
      {PANELMAIN_DATA_AMPLITUDE, 2.5, 0.0005},
      {PANELMAIN_PHASE_SHIFT_DEL, 0.9, 0.0005},
      {PANELMAIN_DATA_AMPLITUDE_DEL, 3.1, 0.0005},
      {PANELMAIN_DIVIDER_4726, 100, 0},
      {PANELMAIN_ALL_ENABLE, 0, 0},
      {PANELMAIN_EXTERNAL_FS, 1, 0},
  };
  for (const Setting& s : settings) ASSERT_GE(SetCtrlVal(panelMain, s.control, s.value), 0);
  ASSERT_EQ(SaveSettings(Path("lab.cfg").c_str()), 1);
  EXPECT_EQ(ReadFile(Path("lab.cfg")), kLabText);

  // Back to the load-time values, then restore.
  DiscardAllPanels();
  RegisterAllCallbacks();
  ASSERT_EQ(LoadAndPreparePanels(), 0);
  EXPECT_EQ(RestoreSettings(Path("lab.cfg").c_str()), 0);
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.control);
    EXPECT_NEAR(Value(s.control), s.value, s.tolerance);
  }
}

// Restoring a hand-made file: the return value and what the controls then hold.
struct RestoreCase {
  const char* name;
  std::string text;
  int expected;
  std::vector<std::pair<int, double>> values;  // control, value after restoring
};

std::string WithoutLines(const std::string& text, std::vector<std::string> keys) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    bool drop = false;
    for (const auto& k : keys) drop |= line.rfind(k + " ", 0) == 0;
    if (!drop) out += line + "\n";
  }
  return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

std::vector<RestoreCase> RestoreCases() {
  std::string lower = kLabText;
  for (std::size_t i = lower.find('\n') + 1; i < lower.size(); i++)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  std::string oneLine = kLabText;
  for (char& c : oneLine)
    if (c == '\n') c = ' ';
  std::string blanks = kLabText;
  blanks = Replace(blanks, "FREQUENCY 12", "\t FREQUENCY   \r\n\n  12");
  blanks = Replace(blanks, "EXTERNAL_FS 1\n", "EXTERNAL_FS\t\t1\r\n\r\n");
  std::string longToken(200, 'K');

  return {
      {"LowerCaseKeys",
       lower,
       0,
       {{PANELMAIN_FREQUENCY, 12.3457}, {PANELMAIN_DATA_AMPLITUDE_DEL, 3.1}}},
      {"AnyHeader",
       Replace(kLabText, "ZORV_KELDOR_C/D V1.3.0", "x y"),
       0,
       {{PANELMAIN_DIVIDER_4726, 100}}},
      {"OneLine", oneLine, 0, {{PANELMAIN_B_DIVIDER, 3}, {PANELMAIN_ALL_ENABLE, 0}}},
      {"SeveralBlanksTabsAndCrLf",
       blanks,
       0,
       {{PANELMAIN_FREQUENCY, 12.3457}, {PANELMAIN_EXTERNAL_FS, 1}}},
      // "DATA_SELECT" reads key PHASE_SHIFT and the 2 of 2.700; "PHASE_SHIFT" then reads the
      // key .700 and stops at DATA_AMPLITUDE, which the next entry matches again.
      {"WithoutDataSelect",
       WithoutLines(kDefaultText, {"DATA_SELECT"}),
       2,
       {{PANELMAIN_DATA_SELECT, 0}, {PANELMAIN_PHASE_SHIFT, 2.7}}},
      {"WithoutDataSelectKeepsLabValues",
       WithoutLines(kLabText, {"DATA_SELECT"}),
       2,
       {{PANELMAIN_DATA_SELECT, 0},
        {PANELMAIN_PHASE_SHIFT, 2.7},
        {PANELMAIN_DATA_AMPLITUDE, 2.5},
        {PANELMAIN_EXTERNAL_FS, 1}}},
      {"LastThreeMissing",
       WithoutLines(kLabText, {"DIVIDER_4726", "ALL_ENABLE", "EXTERNAL_FS"}),
       3,
       {{PANELMAIN_DATA_AMPLITUDE_DEL, 3.1},
        {PANELMAIN_DIVIDER_4726, 16},
        {PANELMAIN_ALL_ENABLE, 1}}},
      {"Empty", "", 13, {{PANELMAIN_FREQUENCY, 10}}},
      {"HeaderOnly", "ZORV_KELDOR_C/D V1.3.0\n", 13, {{PANELMAIN_FREQUENCY, 10}}},
      // A key far longer than any buffer is one token that matches nothing.
      {"OverlongKey",
       Replace(kLabText, "OUT_B_POWER", longToken),
       1,
       {{PANELMAIN_OUT_B_POWER, 7}, {PANELMAIN_CLOCKOUT_MUTE, 0}, {PANELMAIN_EXTERNAL_FS, 1}}},
      // Digits beyond any integer: the largest, then limited to the range. A float far longer
      // than any written one is consumed whole and fails alone.
      {"OverlongInteger",
       Replace(kLabText, "OUT_A_POWER 2", "OUT_A_POWER " + std::string(300, '5')),
       0,
       {{PANELMAIN_OUT_A_POWER, 7}, {PANELMAIN_OUT_B_POWER, 5}}},
      {"OverlongFloat",
       Replace(kLabText, "PHASE_SHIFT 1.234", "PHASE_SHIFT 1." + std::string(300, '0')),
       1,
       {{PANELMAIN_PHASE_SHIFT, 2.7}, {PANELMAIN_DATA_AMPLITUDE, 2.5}}},
      // Outside the control's range: limited to it, and counted as restored.
      {"OutOfRange",
       Replace(Replace(Replace(kLabText, "FREQUENCY 12.3457", "FREQUENCY 99"), "OUT_A_POWER 2",
                       "OUT_A_POWER 12"),
               "DIVIDER_4726 100", "DIVIDER_4726 -5"),
       0,
       {{PANELMAIN_FREQUENCY, 22.6}, {PANELMAIN_OUT_A_POWER, 7}, {PANELMAIN_DIVIDER_4726, 0}}},
      {"ExponentAndSign",
       Replace(kLabText, "FREQUENCY 12.3457", "FREQUENCY +1.5e1"),
       0,
       {{PANELMAIN_FREQUENCY, 15}}},
      {"NotANumber",
       Replace(kLabText, "PHASE_SHIFT 1.234", "PHASE_SHIFT nan"),
       1,
       {{PANELMAIN_PHASE_SHIFT, 2.7}, {PANELMAIN_DATA_AMPLITUDE, 2.5}}},
      // One stray word shifts every following entry off its key.
      {"StrayWordShiftsTheRest",
       Replace(kLabText, "OUT_A_POWER 2", "OUT_A_POWER x"),
       11,
       {{PANELMAIN_B_DIVIDER, 3}, {PANELMAIN_OUT_A_POWER, 7}, {PANELMAIN_EXTERNAL_FS, 0}}},
  };
}

class SettingsRestore : public SettingsTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(SettingsRestore, ReturnsFailuresAndSetsControls) {
  const RestoreCase& c = GetParam();
  WriteFile(Path("case.cfg"), c.text);
  EXPECT_EQ(RestoreSettings(Path("case.cfg").c_str()), c.expected);
  for (const auto& [control, value] : c.values) {
    SCOPED_TRACE(control);
    EXPECT_NEAR(Value(control), value, 0.0005);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsRestore, ::testing::ValuesIn(RestoreCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, SetupLoadedShowsTheFileNameAndIsUndimmed) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_EQ(mkdir("x", 0755), 0);
  struct Case {
    std::string path;
    const char* shown;
  };
  const Case cases[] = {
      {"settings.cfg", ""},
      {"C:\\x\\lab.cfg", "lab.cfg"},  // a name in the working folder on this system
      {dir_ + "/x/lab.cfg", "lab.cfg"},
      {"x/settings.cfg", "settings.cfg"},
      {"plain.cfg", "plain.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WriteFile(c.path, kDefaultText);
    SetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, "previous");
    SetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, 1);
    EXPECT_EQ(RestoreSettings(c.path.c_str()), 0);
    std::string shown;
    int dimmed = -1;
    GetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, &shown);
    GetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(dimmed, 0);
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(SettingsTest, UnopenableFileReturnsMinusOneAndChangesNothing) {
  ASSERT_EQ(mkdir(Path("folder.cfg").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("pipe.cfg").c_str(), 0644), 0);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 5.0);
  SetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, "lab.cfg");
  SetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, 1);
  for (const char* name : {"missing.cfg", "folder.cfg", "pipe.cfg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RestoreSettings(Path(name).c_str()), -1);
    std::string shown;
    int dimmed = 0;
    GetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, &shown);
    GetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(shown, "lab.cfg");
    EXPECT_EQ(dimmed, 1);
    EXPECT_DOUBLE_EQ(Value(PANELMAIN_FREQUENCY), 5.0);
  }
}

// A disk that fills up after the first bytes.
int fullDiskCalls = 0;
ssize_t FullDisk(int fd, const void* data, std::size_t size) {
  if (fullDiskCalls++ == 0) return write(fd, data, size < 10 ? size : 10);
  errno = ENOSPC;
  return -1;
}

TEST_F(SettingsTest, FailedSaveLeavesThePreviousFileAsItWas) {
  WriteFile(Path("settings.cfg"), kLabText);
  fullDiskCalls = 0;
  SetSettingsWriteHook(FullDisk);
  EXPECT_EQ(SaveSettings(Path("settings.cfg").c_str()), 0);
  EXPECT_EQ(ReadFile(Path("settings.cfg")), kLabText);
  EXPECT_EQ(DirEntries(dir_), std::vector<std::string>{"settings.cfg"});

  // A folder where the file should be, and a folder that does not exist.
  SetSettingsWriteHook(nullptr);
  ASSERT_EQ(mkdir(Path("taken.cfg").c_str(), 0755), 0);
  EXPECT_EQ(SaveSettings(Path("taken.cfg").c_str()), 0);
  EXPECT_EQ(SaveSettings(Path("nowhere/settings.cfg").c_str()), 0);
  EXPECT_EQ(DirEntries(dir_).size(), 2u);
}

TEST_F(SettingsTest, SaveReplacesTheFileKeepingPermissionsAndLinks) {
  WriteFile(Path("real.cfg"), "old");
  ASSERT_EQ(chmod(Path("real.cfg").c_str(), 0600), 0);
  ASSERT_EQ(symlink("real.cfg", Path("settings.cfg").c_str()), 0);
  ASSERT_EQ(SaveSettings(Path("settings.cfg").c_str()), 1);
  struct stat st;
  ASSERT_EQ(lstat(Path("settings.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(Path("real.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(Path("real.cfg")), kDefaultText);
  EXPECT_EQ(DirEntries(dir_).size(), 2u);
}

// What a save finds at the file's place: only a regular file, or a link to one, is replaced.
TEST_F(SettingsTest, SaveLeavesWhatIsNoRegularFileAlone) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("fifo.cfg").c_str(), 0644), 0);
  ASSERT_EQ(symlink("pipe", Path("to_pipe.cfg").c_str()), 0);
  ASSERT_EQ(symlink("folder", Path("to_folder.cfg").c_str()), 0);
  ASSERT_EQ(symlink("missing", Path("dangling.cfg").c_str()), 0);
  const std::vector<std::string> before = DirEntries(dir_);
  for (const char* name : {"fifo.cfg", "to_pipe.cfg", "to_folder.cfg", "dangling.cfg"}) {
    SCOPED_TRACE(name);
    std::string why;
    EXPECT_EQ(SaveSettings(Path(name).c_str(), &why), 0);
    EXPECT_FALSE(why.empty());
  }
  struct stat st;
  ASSERT_EQ(lstat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(Path("fifo.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(DirEntries(Path("folder")).empty());
  EXPECT_EQ(lstat(Path("missing").c_str(), &st), -1);
  std::vector<std::string> after = DirEntries(dir_);
  std::sort(after.begin(), after.end());
  std::vector<std::string> expected = before;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
}

// The name is turned into a link to a file outside the folder while the save writes.
std::string flipName, flipTarget;
ssize_t FlipToLink(int fd, const void* data, std::size_t size) {
  if (!flipName.empty()) {
    unlink(flipName.c_str());
    if (symlink(flipTarget.c_str(), flipName.c_str()) != 0) return -1;
    flipName.clear();
  }
  return write(fd, data, size);
}

// Saving and loading a name inside a folder (a remote client's file in the working folder)
// never goes through a link, whether it is there before the save or appears while it runs;
// the file outside stays as it was.
TEST_F(SettingsTest, FilesInAFolderAreNeverReachedThroughALink) {
  const std::string outside = Path("outside");
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("work").c_str(), 0755), 0);
  const std::string victim = outside + "/victim.cfg";
  WriteFile(victim, kLabText);
  const int dirFd = open(Path("work").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirFd, 0);

  ASSERT_EQ(symlink(victim.c_str(), Path("work/link.cfg").c_str()), 0);
  std::string why;
  EXPECT_EQ(SaveSettingsIn(dirFd, "link.cfg", &why), 0);
  EXPECT_FALSE(why.empty());
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 3.0);
  errno = 0;
  EXPECT_EQ(RestoreSettingsIn(dirFd, "link.cfg"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_DOUBLE_EQ(Value(PANELMAIN_FREQUENCY), 3.0);

  WriteFile(Path("work/flip.cfg"), "old");
  flipName = Path("work/flip.cfg");
  flipTarget = victim;
  SetSettingsWriteHook(FlipToLink);
  EXPECT_EQ(SaveSettingsIn(dirFd, "flip.cfg"), 1);
  SetSettingsWriteHook(nullptr);
  EXPECT_TRUE(flipName.empty());  // the flip happened
  EXPECT_EQ(ReadFile(victim), kLabText);
  struct stat st;
  ASSERT_EQ(lstat(Path("work/flip.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(Path("work/flip.cfg")).rfind("ZORV_KELDOR_C/D V", 0), 0u);

  // A plain file there is saved to and read back as with a path.
  EXPECT_EQ(SaveSettingsIn(dirFd, "plain.cfg"), 1);
  EXPECT_EQ(ReadFile(Path("work/plain.cfg")), ReadFile(Path("work/flip.cfg")));
  EXPECT_EQ(RestoreSettingsIn(dirFd, "plain.cfg"), 0);
  std::vector<std::string> names = DirEntries(Path("work"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"flip.cfg", "link.cfg", "plain.cfg"}));
  EXPECT_EQ(DirEntries(outside), std::vector<std::string>{"victim.cfg"});
  close(dirFd);
}

// A file the program may not write, or could not read when it started, keeps the operator's
// values: the save reports instead of replacing it.
TEST_F(SettingsTest, ReadOnlyOrUnreadableFileIsNeverReplaced) {
  struct Case {
    mode_t mode;
    bool asRootToo;  // root reads and writes a file whatever its mode
  };
  for (const Case& c : {Case{0444, true}, Case{0000, true}, Case{0200, false}}) {
    if (!c.asRootToo && geteuid() == 0) continue;
    SCOPED_TRACE(c.mode);
    const std::string path = Path("settings" + std::to_string(c.mode) + ".cfg");
    WriteFile(path, kLabText);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    RestoreSettings(path.c_str());
    SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 3.0);
    std::string why;
    EXPECT_EQ(SaveSettings(path.c_str(), &why), 0);
    EXPECT_FALSE(why.empty());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path), kLabText);
  }
  EXPECT_EQ(DirEntries(dir_).size(), geteuid() == 0 ? 2u : 3u) << "no temporary file left";
}

// A save made by root (sudo) keeps the file its owner's, so the owner can still save it.
TEST_F(SettingsTest, SaveKeepsTheOwnerOfTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  const std::string path = Path("settings.cfg");
  WriteFile(path, kLabText);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(SaveSettings(path.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(ReadFile(path), kDefaultText);
}

// settings.cfg is a common name: another program's file is read as nothing and never replaced
// with ours. A file of ours that lost its entries is still ours to save over.
TEST_F(SettingsTest, AnotherProgramsFileIsNeverReplaced) {
  const std::string foreign = "[display]\nwidth=1920\nheight=1080\n";
  const std::string broken = "ZORV_KELDOR_C/D V1.2.0\ngarbage\n";
  WriteFile(Path("settings.cfg"), foreign);
  WriteFile(Path("ours.cfg"), broken);
  EXPECT_FALSE(IsSettingsFile(Path("settings.cfg").c_str()));
  EXPECT_TRUE(IsSettingsFile(Path("ours.cfg").c_str()));

  EXPECT_EQ(RestoreSettings(Path("settings.cfg").c_str()), 13);
  std::string why;
  EXPECT_EQ(SaveSettings(Path("settings.cfg").c_str(), &why), 0);
  EXPECT_NE(why.find("not a settings file of this program"), std::string::npos) << why;
  EXPECT_EQ(ReadFile(Path("settings.cfg")), foreign);

  EXPECT_EQ(RestoreSettings(Path("ours.cfg").c_str()), 13);
  EXPECT_EQ(SaveSettings(Path("ours.cfg").c_str()), 1);
  EXPECT_EQ(ReadFile(Path("ours.cfg")), kDefaultText);
}

// A save killed part way leaves its temporary file; the next save removes it, and nothing else.
TEST_F(SettingsTest, TemporaryFilesOfKilledSavesGoWithTheNextSave) {
  WriteFile(Path("settings.cfg.tmp99999999"), "killed");
  WriteFile(Path("settings.cfg.tmp1"), "killed too");
  WriteFile(Path("settings.cfg.tmp12x"), "someone's");
  WriteFile(Path("settings.cfg.tmp"), "someone's");
  WriteFile(Path("other.cfg.tmp7"), "another file's");
  ASSERT_EQ(mkdir(Path("settings.cfg.tmp5").c_str(), 0755), 0);
  // A save still running elsewhere holds the lock on its temporary file.
  WriteFile(Path("settings.cfg.tmp424242"), "in use");
  const int busy = open(Path("settings.cfg.tmp424242").c_str(), O_RDONLY);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);

  ASSERT_EQ(SaveSettings(Path("settings.cfg").c_str()), 1);
  close(busy);
  std::vector<std::string> left = DirEntries(dir_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"other.cfg.tmp7", "settings.cfg", "settings.cfg.tmp",
                                            "settings.cfg.tmp12x", "settings.cfg.tmp424242",
                                            "settings.cfg.tmp5"}));
  EXPECT_EQ(ReadFile(Path("settings.cfg")), kDefaultText);
}

// A file far larger than any settings file, or holding an item longer than any setting, is
// refused at once by every way a file is restored: nothing is set or marked loaded, the usual
// message is given, and no save replaces the file in this run. Each file begins with the lab
// values, which a read of the file would restore.
struct RefusedFile {
  const char* name;
  std::function<void(const std::string& path)> make;
};

void Truncated(const std::string& path, off_t size) {
  WriteFile(path, kLabText);
  ASSERT_EQ(truncate(path.c_str(), size), 0);  // sparse: no disk taken, nothing to write
}

const RefusedFile kRefusedFiles[] = {
    {"GibibyteOfNulBytes", [](const std::string& p) { Truncated(p, off_t{1} << 30); }},
    {"OneByteOverTheLimit",
     [](const std::string& p) {
       Truncated(p, static_cast<off_t>(settings_scan::kMaxFileBytes) + 1);
     }},
    {"OverlongKeyAfterTenEntries",
     [](const std::string& p) {
       WriteFile(p, Replace(kLabText, "DIVIDER_4726",
                            std::string(settings_scan::kMaxItemLength + 1, 'K')));
     }},
    {"OverlongRunOfDigitsInTheLastEntry",
     [](const std::string& p) {
       WriteFile(p, Replace(kLabText, "EXTERNAL_FS 1",
                            "EXTERNAL_FS 1" + std::string(settings_scan::kMaxItemLength, '0')));
     }},
    // NUL is no blank: the run and the key after it are one item.
    {"OverlongRunOfNulBytesBeforeAKey",
     [](const std::string& p) {
       WriteFile(p, Replace(kLabText, "OUT_B_POWER",
                            std::string(settings_scan::kMaxItemLength, '\0') + "OUT_B_POWER"));
     }},
};

enum class RestoreWay { kFileOpen, kStartUp, kRemote };

class SettingsRefused : public SettingsTest,
                        public ::testing::WithParamInterface<std::tuple<RefusedFile, RestoreWay>> {
};

TEST_P(SettingsRefused, NothingChangesAndTheFileIsKept) {
  const auto& [file, way] = GetParam();
  OpenBoard();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);  // the working folder
  const std::string name = way == RestoreWay::kStartUp ? "settings.cfg" : "huge.cfg";
  file.make(Path(name));
  struct stat before {};
  ASSERT_EQ(stat(Path(name).c_str(), &before), 0);

  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 5.0);
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 99);
  SetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, "previous");
  std::vector<std::string> told;
  PopupHandler h;
  h.message = [&told](const std::string& title, const std::string& message) {
    told.push_back(title + ": " + message);
  };
  h.fileSelect = [this, &name](const std::string&, const std::string&, const std::string&,
                               const std::string&, int, std::string* path) {
    *path = Path(name);
    return VAL_EXISTING_FILE_SELECTED;
  };
  SetPopupHandler(h);
  scpi::Session session;
  std::string remoteError;
  switch (way) {
    case RestoreWay::kFileOpen:
      FileOpen(0, 0, nullptr, panelMain);
      break;
    case RestoreWay::kStartUp:
      EXPECT_EQ(RestoreAtStartup(), kSettingsEntries);
      break;
    case RestoreWay::kRemote:
      scpi::ExecuteLine(session, "MMEM:LOAD:STAT \"" + name + "\"");
      remoteError = scpi::ExecuteLine(session, "SYST:ERR?");
      break;
  }
  if (way == RestoreWay::kRemote) {
    EXPECT_EQ(remoteError.rfind("-250,", 0), 0u) << remoteError;
    EXPECT_NE(remoteError.find("0 of 13 settings restored"), std::string::npos) << remoteError;
    EXPECT_TRUE(told.empty());
  } else {
    EXPECT_EQ(told, std::vector<std::string>{
                        "Restore Error: Unable to Restore All Settings.  0 of 13 Restored"});
  }
  EXPECT_DOUBLE_EQ(Value(PANELMAIN_FREQUENCY), 5.0);
  EXPECT_EQ(Value(PANELMAIN_DIVIDER_4726), 99);
  EXPECT_EQ(Value(PANELMAIN_OUT_A_POWER), 7);
  std::string shown;
  GetCtrlVal(panelMain, PANELMAIN_SETUP_LOADED, &shown);
  EXPECT_EQ(shown, "previous");

  // Saved under the name it was restored by.
  const std::string saveName = way == RestoreWay::kFileOpen ? Path(name) : name;
  std::string why;
  EXPECT_EQ(SaveSettings(saveName.c_str(), &why), 0);
  EXPECT_NE(why.find("left as it was"), std::string::npos) << why;
  struct stat after {};
  ASSERT_EQ(stat(Path(name).c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(chdir(cwd), 0);
}

std::string RefusedCaseName(
    const ::testing::TestParamInfo<std::tuple<RefusedFile, RestoreWay>>& info) {
  static const char* const kWays[] = {"FileOpen", "StartUp", "Remote"};
  return std::string(std::get<0>(info.param).name) + "_" +
         kWays[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsRefused,
                         ::testing::Combine(::testing::ValuesIn(kRefusedFiles),
                                            ::testing::Values(RestoreWay::kFileOpen,
                                                              RestoreWay::kStartUp,
                                                              RestoreWay::kRemote)),
                         RefusedCaseName);

// Up to the limit a file is read as any other: blanks and line breaks of any length between
// the entries, and a file of exactly the largest size.
TEST_F(SettingsTest, FilesUpToTheLimitAreRead) {
  const std::size_t limit = settings_scan::kMaxFileBytes;
  std::string padded = Replace(kLabText, "EXTERNAL_FS 1\n", "EXTERNAL_FS\n");
  padded += std::string(limit - padded.size() - 1, ' ') + "1";
  ASSERT_EQ(padded.size(), limit);
  std::string longItems =
      Replace(kLabText, "OUT_B_POWER 5",
              "OUT_B_POWER " + std::string(settings_scan::kMaxItemLength - 1, '0') + "5");
  const std::pair<const char*, std::string> cases[] = {{"padded.cfg", padded},
                                                       {"long.cfg", longItems}};
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    WriteFile(Path(name), text);
    SetCtrlVal(panelMain, PANELMAIN_EXTERNAL_FS, 0);
    SetCtrlVal(panelMain, PANELMAIN_OUT_B_POWER, 7);
    EXPECT_EQ(RestoreSettings(Path(name).c_str()), 0);
    EXPECT_EQ(Value(PANELMAIN_EXTERNAL_FS), 1);
    EXPECT_EQ(Value(PANELMAIN_OUT_B_POWER), 5);
    EXPECT_TRUE(IsSettingsFile(Path(name).c_str()));
  }
  Truncated(Path("huge.cfg"), off_t{1} << 30);
  EXPECT_FALSE(IsSettingsFile(Path("huge.cfg").c_str()));
}

// The File menu's dialogs: what they ask and what they do with the answer.
struct DialogAnswer {
  int result = VAL_NO_FILE_SELECTED;
  std::string path;
  std::vector<std::string> seen;  // title, directory, spec, type list, button
};

void ScriptFileDialog(DialogAnswer* answer) {
  PopupHandler h;
  h.fileSelect = [answer](const std::string& title, const std::string& dir, const std::string& spec,
                          const std::string& types, int button, std::string* path) {
    answer->seen = {title, dir, spec, types, std::to_string(button)};
    *path = answer->path;
    return answer->result;
  };
  h.message = [answer](const std::string& title, const std::string& message) {
    answer->seen.push_back(title + ": " + message);
  };
  SetPopupHandler(h);
}

TEST_F(SettingsTest, SaveAsWritesTheChosenFileOnly) {
  DialogAnswer answer;
  ScriptFileDialog(&answer);
  const std::vector<std::string> asked = {"Choose a filename to save as:", "", "*.cfg", ".cfg",
                                          std::to_string(VAL_SAVE_BUTTON)};
  answer = {VAL_NEW_FILE_SELECTED, Path("new.cfg"), {}};
  FileSaveAs(0, 0, nullptr, panelMain);
  EXPECT_EQ(answer.seen, asked);
  EXPECT_EQ(ReadFile(Path("new.cfg")), kDefaultText);

  answer = {VAL_NO_FILE_SELECTED, Path("cancel.cfg"), {}};
  FileSaveAs(0, 0, nullptr, panelMain);
  EXPECT_EQ(DirEntries(dir_).size(), 1u);

  // A save that fails is told, not passed over in silence.
  answer = {VAL_NEW_FILE_SELECTED, Path("nowhere/x.cfg"), {}};
  FileSaveAs(0, 0, nullptr, panelMain);
  ASSERT_EQ(answer.seen.size(), 6u);
  EXPECT_EQ(answer.seen[5].rfind("Error: ", 0), 0u);
}

// File > Open lists only *.cfg files: a save never writes a name it could not list.
TEST_F(SettingsTest, SaveAsKeepsToNamesThatOpenLists) {
  DialogAnswer answer;
  ScriptFileDialog(&answer);
  struct {
    const char* typed;
    const char* written;
  } cases[] = {{"lab.txt", "lab.txt.cfg"},
               {"bench", "bench.cfg"},
               {"run.cfg", "run.cfg"},
               {"UPPER.CFG", "UPPER.CFG.cfg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    answer = {VAL_NEW_FILE_SELECTED, Path(c.typed), {}};
    CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_SAVE);
    EXPECT_EQ(ReadFile(Path(c.written)), kDefaultText);
    EXPECT_EQ(answer.seen.size(), 5u) << "nothing to tell";
  }
  EXPECT_EQ(DirEntries(dir_).size(), 4u) << "no file without the extension";

  // What was saved opens again.
  SetCtrlVal(panelMain, PANELMAIN_DIVIDER_4726, 99);
  answer = {VAL_EXISTING_FILE_SELECTED, Path("lab.txt.cfg"), {}};
  CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_OPEN);
  EXPECT_EQ(Value(PANELMAIN_DIVIDER_4726), 16);

  // A hidden name is refused with a message; nothing is written.
  answer = {VAL_NEW_FILE_SELECTED, Path(".hidden"), {}};
  CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_SAVE);
  ASSERT_EQ(answer.seen.size(), 6u);
  EXPECT_EQ(answer.seen[5].rfind("Error: ", 0), 0u);
  EXPECT_EQ(DirEntries(dir_).size(), 4u);
}

// The dialog confirmed replacing the name typed; replacing the name with the extension added is
// asked once more, and anything but "Replace" keeps the file.
TEST_F(SettingsTest, SaveAsAsksBeforeReplacingTheNameWithTheExtension) {
  WriteFile(Path("lab.txt.cfg"), kLabText);
  DialogAnswer answer;
  ScriptFileDialog(&answer);
  std::vector<std::string> asked;
  int reply = 0;
  PopupHandler h = ExchangePopupHandler({});
  h.generic = [&](const std::string& title, const std::string& message,
                  const std::string buttons[3], std::string*, int) {
    asked.push_back(title + ": " + message + " [" + buttons[0] + "|" + buttons[1] + "]");
    return reply;
  };
  SetPopupHandler(h);
  const int kReplies[] = {0, VAL_GENERIC_POPUP_BTN1, VAL_GENERIC_POPUP_BTN2};  // closed, Cancel
  for (int button : kReplies) {
    SCOPED_TRACE(button);
    reply = button;
    asked.clear();
    answer = {VAL_EXISTING_FILE_SELECTED, Path("lab.txt"), {}};
    CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_SAVE);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("lab.txt.cfg"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("[Cancel|Replace]"), std::string::npos) << asked[0];
    EXPECT_EQ(ReadFile(Path("lab.txt.cfg")),
              button == VAL_GENERIC_POPUP_BTN2 ? kDefaultText : kLabText);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("lab.txt")));
}

TEST_F(SettingsTest, OpenRestoresAnExistingFileAndAppliesIt) {
  OpenBoard();
  WriteFile(Path("lab.cfg"), kLabText);
  DialogAnswer answer;
  ScriptFileDialog(&answer);

  for (int result : {VAL_NO_FILE_SELECTED, VAL_NEW_FILE_SELECTED}) {
    answer = {result, Path("lab.cfg"), {}};
    FileOpen(0, 0, nullptr, panelMain);
    EXPECT_DOUBLE_EQ(Value(PANELMAIN_FREQUENCY), 10.0);
    EXPECT_TRUE(board().SpiLog().empty());
  }

  answer = {VAL_EXISTING_FILE_SELECTED, Path("lab.cfg"), {}};
  FileOpen(0, 0, nullptr, panelMain);
  const std::vector<std::string> asked = {"Choose a file to open", "", "*.cfg", "",
                                          std::to_string(VAL_LOAD_BUTTON)};
  EXPECT_EQ(answer.seen, asked);
  EXPECT_NEAR(Value(PANELMAIN_FREQUENCY), 12.3457, 1e-9);
  // The configuration reached the board: divider byte, pattern select bit.
  EXPECT_EQ(board().Divider().Value(), 100);
  EXPECT_EQ(board().Switch().Value() & 0x02, 0x02);

  // A file that restores only in part is told, not passed off as loaded.
  std::string partial = kLabText;
  partial.erase(partial.find("OUT_B_POWER"), std::string("OUT_B_POWER 5\n").size());
  WriteFile(Path("partial.cfg"), partial);
  answer = {VAL_EXISTING_FILE_SELECTED, Path("partial.cfg"), {}};
  FileOpen(0, 0, nullptr, panelMain);
  ASSERT_EQ(answer.seen.size(), 6u);
  EXPECT_EQ(answer.seen[5], "Restore Error: Unable to Restore All Settings.  9 of 13 Restored");
}

}  // namespace
