// Files written whole and read whole: the one replace of the settings file and the exports
// (what is at the path decides what is replaced, a failure part way leaves the old file, no
// link is followed inside a folder, killed replaces leave nothing behind), and the bounded read
// that refuses a huge file from its size.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/regular_file.h"
#include "core/replace_file.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const std::string kNew = "the new text\n";
const std::string kOld = "the old text\n";

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Mode(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/prbs_replace_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path Path(const std::string& name) const { return dir_ / name; }

  fs::path dir_;
  mode_t oldMask_ = 0;
};

// What a replace of "f" finds there, and what it must do with it.
struct PlaceCase {
  const char* name;
  std::function<void(const fs::path& dir)> make;
  ReplaceOptions options;
  bool replaced;
  const char* holder;  // the file that holds the new text when replaced
  mode_t mode;         // its permissions afterwards
};

void Regular(const fs::path& path, mode_t mode) {
  WriteFile(path, kOld);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

const PlaceCase kPlaces[] = {
    {"Nothing", [](const fs::path&) {}, {}, true, "f", 0644},
    {"RegularFileKeepsItsMode",
     [](const fs::path& d) { Regular(d / "f", 0600); },
     {},
     true,
     "f",
     0600},
    {"FixedMode",
     [](const fs::path& d) { Regular(d / "f", 0600); },
     {.mode = 0644},
     true,
     "f",
     0644},
    {"LinkToARegularFileStays",
     [](const fs::path& d) {
       Regular(d / "real", 0640);
       fs::create_symlink("real", d / "f");
     },
     {},
     true,
     "real",
     0640},
    {"ReadOnlyFileRefused", [](const fs::path& d) { Regular(d / "f", 0444); }, {}, false, "", 0},
    {"ReadOnlyFileReplacedWhenAsked",
     [](const fs::path& d) { Regular(d / "f", 0444); },
     {.refuseReadOnly = false},
     true,
     "f",
     0444},
    {"Folder", [](const fs::path& d) { fs::create_directory(d / "f"); }, {}, false, "", 0},
    {"Pipe",
     [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "f").c_str(), 0644), 0); },
     {},
     false,
     "",
     0},
    {"LinkToAPipe",
     [](const fs::path& d) {
       ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0644), 0);
       fs::create_symlink("pipe", d / "f");
     },
     {},
     false,
     "",
     0},
    {"LinkToAFolder",
     [](const fs::path& d) {
       fs::create_directory(d / "folder");
       fs::create_symlink("folder", d / "f");
     },
     {},
     false,
     "",
     0},
    {"DanglingLink",
     [](const fs::path& d) { fs::create_symlink("missing", d / "f"); },
     {},
     false,
     "",
     0},
};

TEST_F(ReplaceFileTest, WhatIsAtThePathDecidesWhatIsReplaced) {
  for (const PlaceCase& c : kPlaces) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    c.make(dir_);
    const std::vector<std::string> before = Names(dir_);
    const std::string why = ReplaceFile(Path("f"), kNew, c.options);
    EXPECT_EQ(why.empty(), c.replaced) << why;
    EXPECT_EQ(Names(dir_), before.empty() ? std::vector<std::string>{"f"} : before)
        << "nothing else made, nothing left behind";
    if (c.replaced) {
      EXPECT_EQ(ReadFile(Path(c.holder)), kNew);
      EXPECT_EQ(Mode(Path(c.holder)), c.mode);
    } else {
      for (const std::string& name : before) {
        if (fs::is_regular_file(fs::symlink_status(Path(name)))) {
          EXPECT_EQ(ReadFile(Path(name)), kOld) << name;
        }
      }
      EXPECT_TRUE(!fs::exists(dir_ / "folder") || fs::is_empty(dir_ / "folder"));
    }
  }
}

// A disk that fills up after the first bytes, and one that takes nothing at all.
int writes = 0;
ssize_t FillsUp(int fd, const void* data, std::size_t size) {
  if (writes++ == 0) return write(fd, data, std::min<std::size_t>(size, 4));
  errno = ENOSPC;
  return -1;
}
ssize_t TakesNothing(int, const void*, std::size_t) {
  return 0;
}

TEST_F(ReplaceFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const int dirFd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirFd, 0);
  for (ReplaceWriteFn fn : {FillsUp, TakesNothing}) {
    for (bool inFolder : {false, true}) {
      SCOPED_TRACE(inFolder);
      WriteFile(Path("f"), kOld);
      writes = 0;
      const std::string text(100000, 'x');
      const std::string why = inFolder ? ReplaceFileIn(dirFd, "f", text, {.write = fn})
                                       : ReplaceFile(Path("f"), text, {.write = fn});
      EXPECT_EQ(why, std::strerror(ENOSPC));
      EXPECT_EQ(ReadFile(Path("f")), kOld);
      EXPECT_EQ(Names(dir_), std::vector<std::string>{"f"});
    }
  }
  close(dirFd);
}

// The name is turned into a link to a file outside the folder while the text is written.
fs::path flipName, flipTarget;
ssize_t FlipsToALink(int fd, const void* data, std::size_t size) {
  if (!flipName.empty()) {
    fs::remove(flipName);
    fs::create_symlink(flipTarget, flipName);
    flipName.clear();
  }
  return write(fd, data, size);
}

TEST_F(ReplaceFileTest, InAFolderNoLinkIsFollowed) {
  fs::create_directory(Path("outside"));
  fs::create_directory(Path("work"));
  const fs::path victim = Path("outside/victim");
  WriteFile(victim, kOld);
  const int dirFd = open(Path("work").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirFd, 0);

  fs::create_symlink(victim, Path("work/link"));
  EXPECT_EQ(ReplaceFileIn(dirFd, "link", kNew), "it is a link");
  EXPECT_TRUE(fs::is_symlink(Path("work/link")));

  WriteFile(Path("work/flip"), kOld);
  flipName = Path("work/flip");
  flipTarget = victim;
  EXPECT_EQ(ReplaceFileIn(dirFd, "flip", kNew, {.write = FlipsToALink}), "");
  EXPECT_TRUE(flipName.empty()) << "the flip happened";
  EXPECT_EQ(ReadFile(victim), kOld);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path("work/flip"))));
  EXPECT_EQ(ReadFile(Path("work/flip")), kNew);
  EXPECT_EQ(Names(Path("work")), (std::vector<std::string>{"flip", "link"}));
  close(dirFd);
}

// A replace killed part way leaves its temporary file "<name>.tmp<pid>"; the next replace of
// that name removes it, and nothing else: not one still locked by a replace running elsewhere,
// not another name's, not one that only looks alike.
TEST_F(ReplaceFileTest, TemporariesOfKilledReplacesGoWithTheNextOne) {
  for (const char* name : {"f.tmp99999999", "f.tmp1", "f.tmp12x", "f.tmp", "g.tmp7", "f.tmp42"}) {
    WriteFile(Path(name), kOld);
  }
  fs::create_directory(Path("f.tmp5"));
  const int busy = open(Path("f.tmp42").c_str(), O_RDONLY);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);
  EXPECT_EQ(ReplaceFile(Path("f"), kNew), "");
  close(busy);
  EXPECT_EQ(Names(dir_),
            (std::vector<std::string>{"f", "f.tmp", "f.tmp12x", "f.tmp42", "f.tmp5", "g.tmp7"}));
  EXPECT_EQ(ReadFile(Path("f")), kNew);
}

// The bounded read: a file is read whole up to the limit and refused beyond it, from its size
// when the size says so (a sparse gibibyte is refused without being read) and from what the
// read returns when it does not (a file of /proc reports a size of 0).
TEST_F(ReplaceFileTest, AWholeReadIsBoundedBeforeAndWhileReading) {
  constexpr std::size_t kLimit = 100;
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    WholeRead expected;
    std::size_t bytes;  // read when kRead
  };
  auto sized = [](off_t size) {
    return [size](const fs::path& d) {
      WriteFile(d / "f", "head");
      EXPECT_EQ(truncate((d / "f").c_str(), size), 0);
      return d / "f";
    };
  };
  const Case cases[] = {
      {"Empty", sized(0), WholeRead::kRead, 0},
      {"AtTheLimit", sized(kLimit), WholeRead::kRead, kLimit},
      {"OneByteOver", sized(kLimit + 1), WholeRead::kTooLarge, 0},
      {"SparseGibibyte", sized(off_t{1} << 30), WholeRead::kTooLarge, 0},
      {"ProcFileLargerThanItsSize", [](const fs::path&) { return fs::path("/proc/self/maps"); },
       WholeRead::kTooLarge, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = c.make(dir_);
    FILE* file = OpenRegularFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    std::string text = "before";
    EXPECT_EQ(ReadWholeFile(file, kLimit, &text), c.expected);
    std::fclose(file);
    EXPECT_EQ(text.size(), c.bytes);
    if (c.expected == WholeRead::kRead && c.bytes > 0) {
      EXPECT_EQ(text, ReadFile(path));
      EXPECT_EQ(text.substr(0, 4), "head");
    }
  }
}

}  // namespace
