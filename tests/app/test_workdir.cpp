// The working folder: which one is chosen, and entering it (created only when it is the
// default).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/workdir.h"

namespace fs = std::filesystem;

namespace {

// Runs ChooseWorkDir over a table of inputs, comparing path, reason and explicitChoice, then
// drives EnterWorkDir against real folders. Each test gets its own tree under the system temp
// folder, named after the process id and the test, so runs side by side do not collide.
// EnterWorkDir moves the current folder of the whole process, so SetUp saves it and TearDown goes
// back before deleting the tree.
class WorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("prbs-workdir-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "plain");
    fs::create_directories(dir_ / "with-settings");
    fs::create_directories(dir_ / "with-registry");
    fs::create_directories(dir_ / "with-foreign");
    // The first line matters: the choice test accepts this folder but passes over with-foreign,
    // although both hold a settings.cfg. The file name alone does not decide.
    std::ofstream(dir_ / "with-settings" / "settings.cfg") << "ZORV_KELDOR_C/D V1.0\nFREQUENCY 5\n";
    std::ofstream(dir_ / "with-foreign" / "settings.cfg") << "[display]\nwidth=1920\n";
    // For the registry, presence is enough; the choice test expects this folder to be taken
    // although the content is just "x".
    std::ofstream(dir_ / "with-registry" / "clockregistry.csv") << "x";
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
};

TEST_F(WorkDirTest, ChoiceFollowsOptionThenEnvironmentThenCurrentFolderThenDataHome) {
  const std::string d = dir_.string();
  // The strings of `in` are, in order, the option, the environment value, the current folder, the
  // data home and the home folder. Expected paths are normalized: "bench/../rig2/" from d/plain
  // becomes d/plain/rig2, with ".." resolved and the trailing slash dropped.
  struct Case {
    const char* what;
    WorkDirInputs in;
    std::string path;
    const char* reason;
    bool explicitChoice;
  } cases[] = {
      {"option wins",
       {"/srv/lab", "/env", d + "/with-settings", "/xdg", "/home/u"},
       "/srv/lab",
       "--workdir",
       true},
      {"relative option from the current folder",
       {"bench/../rig2/", "", d + "/plain", "", "/home/u"},
       d + "/plain/rig2",
       "--workdir",
       true},
      {"environment next",
       {"", "/env/", d + "/with-settings", "/xdg", "/home/u"},
       "/env",
       "PRBSGEN_WORKDIR",
       true},
      {"current folder with settings.cfg",
       {"", "", d + "/with-settings", "/xdg", "/home/u"},
       d + "/with-settings",
       "the current folder holds settings.cfg",
       false},
      {"current folder with clockregistry.csv",
       {"", "", d + "/with-registry", "/xdg", "/home/u"},
       d + "/with-registry",
       "the current folder holds clockregistry.csv",
       false},
      {"another program's settings.cfg: data home",
       {"", "", d + "/with-foreign", "/xdg", "/home/u"},
       "/xdg/prbsgen",
       "the default, $XDG_DATA_HOME/prbsgen",
       false},
      {"plain current folder: data home",
       {"", "", d + "/plain", "/xdg/", "/home/u"},
       "/xdg/prbsgen",
       "the default, $XDG_DATA_HOME/prbsgen",
       false},
      {"no data home: ~/.local/share",
       {"", "", d + "/plain", "", "/home/u"},
       "/home/u/.local/share/prbsgen",
       "the default, $XDG_DATA_HOME/prbsgen",
       false},
      {"relative data home is ignored",
       {"", "", d + "/plain", "xdg", "/home/u"},
       "/home/u/.local/share/prbsgen",
       "the default, $XDG_DATA_HOME/prbsgen",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkDir w = ChooseWorkDir(c.in);
    EXPECT_EQ(w.path, c.path);
    EXPECT_EQ(w.reason, c.reason);
    EXPECT_EQ(w.explicitChoice, c.explicitChoice);
  }
}

TEST_F(WorkDirTest, DefaultFolderIsCreatedOnFirstUseANamedOneMustExist) {
  std::string error;
  // Neither "data" nor "prbsgen" exists yet, so entering has to create both levels.
  const fs::path fresh = dir_ / "data" / "prbsgen";
  ASSERT_TRUE(EnterWorkDir({fresh.string(), "default", false}, &error)) << error;
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(fs::current_path(), fresh);

  const fs::path typo = dir_ / "no-such-folder";
  EXPECT_FALSE(EnterWorkDir({typo.string(), "--workdir", true}, &error));
  EXPECT_FALSE(fs::exists(typo)) << "a folder the operator named is never made up";
  EXPECT_NE(error.find(typo.string()), std::string::npos) << error;
  EXPECT_NE(error.find("--workdir"), std::string::npos) << error;
  // The failed attempt must leave the process in the folder it entered before.
  EXPECT_EQ(fs::current_path(), fresh);

  // An existing regular file shows that existence is not enough for a named path.
  const fs::path file = dir_ / "with-settings" / "settings.cfg";
  EXPECT_FALSE(EnterWorkDir({file.string(), "PRBSGEN_WORKDIR", true}, &error));
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;

  // A default path that cannot be made is reported, not entered.
  EXPECT_FALSE(EnterWorkDir({(file / "prbsgen").string(), "default", false}, &error));
  // The parent here is a regular file, so creating a folder below it has to fail.
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
