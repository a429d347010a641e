// The command line: the program's options, --help and --version, Qt's own options let through,
// and every mistake named with exit status 2.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "support/file_text.h"
#include "support/source_dir.h"

namespace {

// Puts the program name in front, as in a real argument list, so the tests give only what follows
// it. Arguments pass through QString here, which suits valid UTF-8 only; the test of raw bytes has
// to call the argc and argv form instead.
CommandLine Parse(const std::vector<const char*>& args) {
  QStringList list{"prbsgen"};
  for (const char* a : args) list << QString::fromUtf8(a);
  return ParseCommandLine(list);
}

// Each row states all four results, so an option that disturbs another one's default shows up as
// well. Without a letter the variant is C, a lower-case letter comes back in upper case, and a
// value may follow an equals sign or stand as the next argument.
TEST(CommandLine, OptionsThatRun) {
  struct Case {
    std::vector<const char*> args;
    bool simulate;
    char variant;
    const char* trace;
    const char* workdir;
  } cases[] = {
      {{}, false, 'C', "", ""},
      {{"--simulate"}, true, 'C', "", ""},
      {{"--simulate=D"}, true, 'D', "", ""},
      {{"--simulate=c", "--trace", "/tmp/t.log"}, true, 'C', "/tmp/t.log", ""},
      {{"--trace=/tmp/x"}, false, 'C', "/tmp/x", ""},
      {{"--workdir", "/srv/lab", "--simulate=d"}, true, 'D', "", "/srv/lab"},
      {{"--workdir=rel/dir"}, false, 'C', "", "rel/dir"},
      // Qt's standard options, with and without a value, single or double dash: QApplication
      // takes them; the parser must neither refuse them nor take their value as its own.
      {{"-platform", "offscreen", "--simulate"}, true, 'C', "", ""},
      {{"--platform", "offscreen:fontengine=freetype", "-style", "fusion", "-reverse", "--trace",
        "t"},
       false,
       'C',
       "t",
       ""},
      {{"-style=fusion", "-qwindowtitle", "bench 3", "-display", ":1", "-widgetcount"},
       false,
       'C',
       "",
       ""},
  };
  for (const Case& c : cases) {
    const CommandLine cl = Parse(c.args);
    // The first row has no arguments, so its label cannot come from args[0].
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    // An ASSERT leaves the whole test at the first row that does not run, since its options would
    // mean nothing; the EXPECT lines below let the remaining rows go on.
    ASSERT_TRUE(cl.run) << cl.message;
    EXPECT_EQ(cl.exitStatus, 0);
    EXPECT_EQ(cl.opts.simulate, c.simulate);
    EXPECT_EQ(cl.opts.variant, c.variant);
    EXPECT_EQ(cl.opts.trace, c.trace);
    EXPECT_EQ(cl.opts.workdir, c.workdir);
  }
}

// File names are bytes: a name in another encoding than UTF-8 (or in none) must name that very
// file, as an environment variable does, not one whose stray bytes were replaced.
TEST(CommandLine, FileNamesFromArgvAreTheBytesGiven) {
  // The expected values are the same bytes as the input. In the last row an overlong slash and a
  // surrogate stand beside a valid two-byte and a valid four-byte character, so a repair of the
  // bad part or a change to the good part would both fail.
  struct Case {
    std::vector<std::string> args;
    std::string trace;
    std::string workdir;
  } cases[] = {
      {{"--workdir", "/tmp/\xFF\xFE"}, "", "/tmp/\xFF\xFE"},
      {{"--trace", "trace\xFF.log"}, "trace\xFF.log", ""},
      {{"--trace=caf\xE9.log", "--workdir=\xC3"}, "caf\xE9.log", "\xC3"},  // Latin-1, cut UTF-8
      // Overlong and surrogate forms are no UTF-8 either; valid text around them stays as is.
      {{"--trace", "\xC0\xAF\xED\xA0\x80-\xC3\xA9-\xF0\x90\x82\x80"},
       "\xC0\xAF\xED\xA0\x80-\xC3\xA9-\xF0\x90\x82\x80",
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage{"prbsgen"};
    // All strings are in place before any pointer is taken. Adding to storage later could move
    // them and leave argv pointing at freed memory.
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    // Uses the argc and argv form because QString::fromUtf8 would replace the invalid bytes before
    // the parser saw them.
    const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // Every row has two arguments, so index 1 exists.
    SCOPED_TRACE(c.args[1]);
    ASSERT_TRUE(cl.run) << cl.message;
    EXPECT_EQ(cl.opts.trace, c.trace);
    EXPECT_EQ(cl.opts.workdir, c.workdir);
  }
}

// Covers both spellings, the value as the next argument and after an equals sign.
TEST(CommandLine, HistoryFile) {
  const CommandLine cl = Parse({"--simulate", "--history", "day.csv"});
  ASSERT_TRUE(cl.run) << cl.message;
  EXPECT_EQ(cl.opts.history, "day.csv");
  EXPECT_EQ(Parse({"--history=/var/tmp/h.csv"}).opts.history, "/var/tmp/h.csv");
}

// Checks that --headless and --scpi are independent switches, and that --scpi takes its address
// only after an equals sign. A bare --scpi switches it on with an empty address, and the address
// is kept as typed, as in :6000.
TEST(CommandLine, RemoteControlOptions) {
  struct Case {
    std::vector<const char*> args;
    bool headless, scpi;
    const char* address;
    const char* serial;
    // Rows that leave this out expect 600, which tests the default. The row with 0 shows that zero
    // is a valid setting and is not taken for a missing one.
    int idle = 600;
  } cases[] = {
      {{"--headless", "--scpi"}, true, true, "", ""},
      {{"--scpi=127.0.0.1:0", "--simulate=D"}, false, true, "127.0.0.1:0", ""},
      {{"--serial", "SN0031", "--headless"}, true, false, "", "SN0031"},
      {{"--serial=ab-12_X"}, false, false, "", "ab-12_X"},
      {{"--scpi", "--scpi-idle=30"}, false, true, "", "", 30},
      {{"--scpi-idle", "0", "--scpi=:6000"}, false, true, ":6000", "", 0},
  };
  for (const Case& c : cases) {
    const CommandLine cl = Parse(c.args);
    SCOPED_TRACE(c.args[0]);
    ASSERT_TRUE(cl.run) << cl.message;
    EXPECT_EQ(cl.opts.headless, c.headless);
    EXPECT_EQ(cl.opts.scpi, c.scpi);
    EXPECT_EQ(cl.opts.scpiAddress, c.address);
    EXPECT_EQ(cl.opts.serial, c.serial);
    EXPECT_EQ(cl.opts.scpiIdle, c.idle);
  }
}

// Like --scpi, the switch works with or without an address. The single-dash row shows that the
// long name is accepted that way too, with the brackets and port of an IPv6 address kept as typed.
TEST(CommandLine, Vxi11Option) {
  struct Case {
    std::vector<const char*> args;
    bool vxi11;
    const char* address;
  } cases[] = {
      {{"--headless"}, false, ""},
      {{"--vxi11", "--scpi"}, true, ""},
      {{"--vxi11=0.0.0.0", "--scpi=:6000"}, true, "0.0.0.0"},
      {{"-vxi11=[::1]:4880"}, true, "[::1]:4880"},
  };
  for (const Case& c : cases) {
    const CommandLine cl = Parse(c.args);
    SCOPED_TRACE(c.args[0]);
    ASSERT_TRUE(cl.run) << cl.message;
    EXPECT_EQ(cl.opts.vxi11, c.vxi11);
    EXPECT_EQ(cl.opts.vxi11Address, c.address);
  }
  EXPECT_NE(Parse({"--help"}).message.find("--vxi11"), std::string::npos);
  // A bare number is not an address, so the command line is refused as a usage mistake and the
  // message starts its explanation with the option's name.
  const CommandLine bad = Parse({"--vxi11=5025"});
  EXPECT_FALSE(bad.run);
  EXPECT_EQ(bad.exitStatus, kExitUsage);
  EXPECT_NE(bad.message.find("--vxi11: "), std::string::npos) << bad.message;
}

TEST(CommandLine, MdnsIsAPlainSwitchBesideTheRemoteControlOptions) {
  struct Case {
    std::vector<const char*> args;
    bool run, mdns;
  } cases[] = {
      {{"--headless"}, true, false},
      {{"--mdns"}, true, true},
      {{"--headless", "--mdns", "--scpi=0.0.0.0:0"}, true, true},
      {{"--mdns=yes"}, false, false},  // takes no value
  };
  for (const Case& c : cases) {
    const CommandLine cl = Parse(c.args);
    // The last argument labels the row, because two rows begin with --headless.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(cl.run, c.run) << cl.message;
    // For a refused command line only the refusal is checked, not the options.
    if (c.run) {
      EXPECT_EQ(cl.opts.mdns, c.mdns);
    }
  }
  EXPECT_NE(Parse({"--help"}).message.find("--mdns"), std::string::npos);
}

// Here run is false for two different reasons: help and version are a success with status 0, a
// mistake gives status 2. The row with -h and --simulate shows that help wins over a request to
// run. A missing value and an empty one are separate mistakes with separate messages: --trace
// alone lacks its value, while --trace= has one that is unusable.
TEST(CommandLine, OptionsThatLeaveAtOnce) {
  struct Case {
    std::vector<const char*> args;
    int exitStatus;
    const char* messageHas;  // the message must contain this
  } cases[] = {
      {{"--version"}, 0, "prbsgen 1.3.0\n"},
      {{"-v"}, 0, "prbsgen 1.3.0\n"},
      {{"--help"}, 0, "Usage: prbsgen [options]\n"},
      {{"-h", "--simulate"}, 0, "--workdir <dir>"},
      {{"--bogus"}, 2, "Unknown option 'bogus'"},
      {{"--simulate", "-x"}, 2, "Unknown option 'x'"},
      {{"--simulate=E"}, 2, "--simulate takes C or D, not 'E'"},
      {{"--simulate="}, 2, "--simulate takes C or D, not ''"},
      {{"--trace"}, 2, "Missing value after '--trace'"},
      {{"--trace="}, 2, "--trace needs a file name"},
      {{"--workdir"}, 2, "Missing value after '--workdir'"},
      {{"--workdir="}, 2, "--workdir needs a folder"},
      {{"--history="}, 2, "--history needs a file name"},
      {{"--history"}, 2, "Missing value after '--history'"},
      {{"settings.cfg"}, 2, "unexpected argument 'settings.cfg'"},
      {{"-platform"}, 2, "Missing value after '-platform'"},
      {{"--serial", "SN/../x"}, 2, "--serial takes a serial number such as SN0031"},
      {{"--serial", "SN0031SN0031SN0031"}, 2, "--serial takes a serial number"},
      {{"--scpi-idle=-5"}, 2, "--scpi-idle takes a number of seconds"},
      {{"--scpi-idle=ten"}, 2, "--scpi-idle takes a number of seconds"},
      {{"--scpi-idle=604801"}, 2, "--scpi-idle takes a number of seconds"},
      {{"--headless", "--scpi=5025"},
       2,
       "--scpi: not an IP address: 5025 (a port alone is written :5025)"},
      {{"--scpi=[::1"}, 2, "--scpi: unterminated [ in [::1"},
      {{"--scpi=127.0.0.1:70000"}, 2, "--scpi: not a port number: 70000"},
  };
  for (const Case& c : cases) {
    const CommandLine cl = Parse(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_FALSE(cl.run);
    EXPECT_EQ(cl.exitStatus, c.exitStatus);
    // Only a part of the message is compared, so the text around it may change without touching
    // the table.
    EXPECT_NE(cl.message.find(c.messageHas), std::string::npos) << cl.message;
    // The version and help texts are plain answers and carry no such prefix, so they are left out
    // of these two checks.
    if (c.exitStatus != 0) {
      // With position 0, rfind can match only at the very start, which makes this a test for a
      // prefix.
      EXPECT_EQ(cl.message.rfind("prbsgen: ", 0), 0u) << "a mistake names the program";
      EXPECT_NE(cl.message.find("prbsgen --help"), std::string::npos) << "and points at help";
    }
  }
}

// Works in both directions: the texts a user needs must be in the help, and the names that would
// clutter it must not. A failure prints the whole help text.
TEST(CommandLine, HelpDescribesTheProgramsOptionsOnly) {
  const std::string help = Parse({"--help"}).message;
  for (const char* shown :
       {"--simulate", "--trace <file>", "--workdir <dir>", "--version", "--help", "PRBSGEN_WORKDIR",
        "Exit status", "--verbose", "--scpi-idle <seconds>", "--headless"}) {
    EXPECT_NE(help.find(shown), std::string::npos) << shown << " missing from\n" << help;
  }
  // Qt's options and the internal variant option are accepted but not listed one by one.
  for (const char* hidden :
       {"--simulate-value", "--scpi-value", "--platformtheme", "--widgetcount"}) {
    EXPECT_EQ(help.find(hidden), std::string::npos) << hidden << " listed in\n" << help;
  }
}

// The manual page and the README's synopsis name every option --help lists, and the manual
// page the history, its query and its key, and a start without a window.
TEST(CommandLine, TheManualAndTheReadmeAgreeWithHelp) {
  const std::string help = Parse({"--help"}).message;
  // The man page escapes its dashes: "\-\-scpi\-idle".
  std::string man = ReadFile(testsupport::SourceDir() / "data" / "prbsgen.1");
  // The pattern matches one backslash followed by a dash and keeps only the dash, so option names
  // can be searched for as they are typed.
  man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
  const std::string readme = ReadFile(testsupport::SourceDir() / "README.md");
  // The synopsis is the first fenced block after this heading. Renaming the heading or putting
  // another block before the synopsis breaks the test.
  const std::size_t running = readme.find("## Running");
  const std::size_t block = readme.find("```", running);
  // The search for the closing fence starts three characters on, past the opening fence, which it
  // would otherwise find again.
  const std::string synopsis = readme.substr(block, readme.find("```", block + 3) - block);
  // Matches a whole long option such as --scpi-idle and stops at a space, an equals sign or a
  // bracket. Short forms such as -h are not collected.
  const std::regex option("--([a-z][a-z0-9-]+)");
  int listed = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[0];
    ++listed;
    EXPECT_NE(man.find(name), std::string::npos) << name << " missing from data/prbsgen.1";
    EXPECT_NE(synopsis.find(name), std::string::npos) << name << " missing from the README";
  }
  // Without this lower bound the loop would pass without checking anything if the help were empty
  // or the pattern stopped matching. It counts matches, so an option mentioned twice counts twice.
  EXPECT_GE(listed, 10);
  // These texts are looked for in the manual page only, after its dashes were unescaped; the last
  // two would not be found otherwise.
  for (const char* part : {"STATus:HISTory?", "Ctrl+H", "--scpi-idle=", "prbsgen --headless"}) {
    EXPECT_NE(man.find(part), std::string::npos) << part << " missing from data/prbsgen.1";
  }
}

// --verbose only widens what standard error carries; it changes nothing else.
TEST(CommandLine, VerboseIsAnOptionOfItsOwn) {
  // The rows with false show that neither an empty command line nor another option turns it on.
  const struct {
    std::vector<const char*> args;
    bool verbose;
  } cases[] = {{{}, false},
               {{"--verbose"}, true},
               {{"--headless", "--verbose", "--scpi"}, true},
               {{"--simulate=D"}, false}};
  for (const auto& c : cases) {
    const CommandLine cl = Parse(c.args);
    ASSERT_TRUE(cl.run) << cl.message;
    EXPECT_EQ(cl.opts.verbose, c.verbose);
  }
  // It is a plain switch, so giving it a value is a usage mistake.
  EXPECT_EQ(Parse({"--verbose=yes"}).exitStatus, kExitUsage);
}

}  // namespace
