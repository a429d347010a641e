// The web port's rules as tables of cases: who may change what (origin, content type, loopback,
// password), the password check and its file, the back-off after failed passwords, and the one
// JSON object the port reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/cmdline.h"
#include "remote/web/json.h"
#include "remote/web/policy.h"

namespace {

using web::Outcome;

// Builds the Authorization value the cases send, so that the tables can show user and password in
// plain text. It encodes by itself and calls nothing from web, so it also checks the decoder.
// Example: "u:x" is the bytes 75 3a 78 in hex, which split into the six-bit values 29, 19, 41 and
// 56 and give "dTp4".
std::string Basic(const std::string& userColonPassword) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The sum i + 2 stands on the left because size() is unsigned: size() - 2 would wrap for inputs
  // shorter than two bytes. The loop leaves i at the first byte that has no full group of three.
  for (; i + 2 < userColonPassword.size(); i += 3) {
    // Where char is signed, a byte from 0x80 up would widen to a negative value and overwrite the
    // bits of its neighbours; the casts prevent that.
    const unsigned v = (static_cast<unsigned char>(userColonPassword[i]) << 16) |
                       (static_cast<unsigned char>(userColonPassword[i + 1]) << 8) |
                       static_cast<unsigned char>(userColonPassword[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += digits[(v >> k) & 63];
  }
  const std::size_t rest = userColonPassword.size() - i;
  if (rest > 0) {
    // One byte left over gives two digits and "==", two give three digits and "=". "u:secret" has
    // eight bytes, so after two full groups "et" remains and becomes "ZXQ=".
    unsigned v = static_cast<unsigned char>(userColonPassword[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(userColonPassword[i + 1]) << 8;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += rest == 2 ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return "Basic " + out;
}

// One row for JudgeChange. The rows are filled by position, so the order of the fields matters.
// The loopback flag describes the port's policy and is independent of the host named in the
// request, which is how a foreign host name can be tried on a loopback port.
struct ChangeCase {
  const char* name;
  bool loopback;
  bool withPassword;
  web::ChangeRequest request;
  Outcome expected;
  int status;
};

// The strings of a request are, in order, host, origin, fetch site, content type and
// authorization. Some rows fix how the rules combine: with ReboundHostName the origin agrees with
// the host, yet a loopback port refuses it because the host is no loopback name. The right
// password does not excuse a foreign origin, and beyond loopback without a password set, even a
// request carrying credentials is read-only.
const ChangeCase kChangeCases[] = {
    {"LoopbackSameOrigin",
     true,
     false,
     {"127.0.0.1:8080", "http://127.0.0.1:8080", "same-origin", "application/json", ""},
     Outcome::kAllowed,
     200},
    {"LoopbackScriptWithoutOrigin",
     true,
     false,
     {"localhost:8080", "", "", "application/json; charset=utf-8", ""},
     Outcome::kAllowed,
     200},
    {"LoopbackIpv6",
     true,
     false,
     {"[::1]:8080", "http://[::1]:8080", "", "application/json", ""},
     Outcome::kAllowed,
     200},
    {"AnotherOrigin",
     true,
     false,
     {"127.0.0.1:8080", "http://evil.example", "", "application/json", ""},
     Outcome::kCrossOrigin,
     403},
    {"AnotherPortIsAnotherOrigin",
     true,
     false,
     {"127.0.0.1:8080", "http://127.0.0.1:9999", "", "application/json", ""},
     Outcome::kCrossOrigin,
     403},
    {"CrossSiteFetch",
     true,
     false,
     {"127.0.0.1:8080", "", "cross-site", "application/json", ""},
     Outcome::kCrossOrigin,
     403},
    {"SameSiteIsNotSameOrigin",
     true,
     false,
     {"127.0.0.1:8080", "", "same-site", "application/json", ""},
     Outcome::kCrossOrigin,
     403},
    {"ReboundHostName",
     true,
     false,
     {"evil.example:8080", "http://evil.example:8080", "same-origin", "application/json", ""},
     Outcome::kCrossOrigin,
     403},
    {"FormPost",
     true,
     false,
     {"127.0.0.1:8080", "", "", "application/x-www-form-urlencoded", ""},
     Outcome::kWrongType,
     415},
    {"PlainText",
     true,
     false,
     {"127.0.0.1:8080", "", "", "text/plain", ""},
     Outcome::kWrongType,
     415},
    {"NoType", true, false, {"127.0.0.1:8080", "", "", "", ""}, Outcome::kWrongType, 415},
    {"BeyondLoopbackWithoutPasswordFile",
     false,
     false,
     {"10.0.0.5:8080", "", "", "application/json", Basic("u:secret")},
     Outcome::kReadOnly,
     403},
    {"BeyondLoopbackNoPassword",
     false,
     true,
     {"10.0.0.5:8080", "", "", "application/json", ""},
     Outcome::kNeedPassword,
     401},
    {"BeyondLoopbackWrongPassword",
     false,
     true,
     {"10.0.0.5:8080", "", "", "application/json", Basic("admin:secreT")},
     Outcome::kNeedPassword,
     401},
    {"BeyondLoopbackPasswordPrefix",
     false,
     true,
     {"10.0.0.5:8080", "", "", "application/json", Basic("admin:secre")},
     Outcome::kNeedPassword,
     401},
    {"BeyondLoopbackRightPassword",
     false,
     true,
     {"10.0.0.5:8080", "http://10.0.0.5:8080", "same-origin", "application/json",
      Basic("anyone:secret")},
     Outcome::kAllowed,
     200},
    {"BeyondLoopbackRightPasswordEmptyUser",
     false,
     true,
     {"rack7:8080", "", "", "application/json", Basic(":secret")},
     Outcome::kAllowed,
     200},
    {"BeyondLoopbackRightPasswordOtherOrigin",
     false,
     true,
     {"10.0.0.5:8080", "http://10.0.0.9", "", "application/json", Basic("u:secret")},
     Outcome::kCrossOrigin,
     403},
    {"BeyondLoopbackNotBasic",
     false,
     true,
     {"10.0.0.5:8080", "", "", "application/json", "Bearer secret"},
     Outcome::kNeedPassword,
     401},
};

class ChangeRules : public testing::TestWithParam<ChangeCase> {};

// Judges each row from a policy and a request alone, with no socket or server. A refusal must
// carry a message; for an allowed change the message is not looked at.
TEST_P(ChangeRules, Verdict) {
  const ChangeCase& c = GetParam();
  web::Policy policy;
  policy.loopback = c.loopback;
  // This must stay the word that the right-password rows encode. Without it the policy keeps its
  // default password, which stands for a port started without a password file.
  if (c.withPassword) policy.password = "secret";
  const web::Verdict v = web::JudgeChange(policy, c.request);
  EXPECT_EQ(v.outcome, c.expected);
  EXPECT_EQ(v.status, c.status);
  // The read-only refusal has to name the option that would permit changes, so renaming the option
  // means changing this text too.
  if (c.expected == Outcome::kReadOnly) {
    EXPECT_NE(v.message.find("--http-password-file"), std::string::npos) << v.message;
  }
  if (c.expected != Outcome::kAllowed) {
    EXPECT_FALSE(v.message.empty());
  }
}

// The row's name becomes the end of the test's name, as in Web/ChangeRules.Verdict/FormPost.
// GoogleTest requires these to be unique and made of letters, digits and underscores, which a new
// row must respect.
INSTANTIATE_TEST_SUITE_P(Web, ChangeRules, testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The port and the case of letters do not count, the whole 127 range does, and "localhost" must be
// the last label: "app.localhost" passes where "localhost.evil.example" does not. An empty host is
// not loopback.
TEST(WebPolicy, LoopbackHostNames) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1:8080", true},  {"127.1.2.3", true},
      {"localhost", true},       {"LOCALHOST:80", true},
      {"app.localhost:1", true}, {"[::1]:8080", true},
      {"128.0.0.1:8080", false}, {"10.0.0.1", false},
      {"evil.example", false},   {"localhost.evil.example", false},
      {"[::2]:80", false},       {"", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(web::IsLoopbackHost(host), loopback) << host;
}

TEST(WebPolicy, ConstantTimeEqualComparesWholeStrings) {
  EXPECT_TRUE(web::ConstantTimeEqual("secret", "secret"));
  EXPECT_TRUE(web::ConstantTimeEqual("", ""));
  EXPECT_FALSE(web::ConstantTimeEqual("secret", "secreT"));
  EXPECT_FALSE(web::ConstantTimeEqual("secret", "secrets"));
  EXPECT_FALSE(web::ConstantTimeEqual("secret", ""));
  // The explicit lengths keep the zero bytes; built from the bare literals, both strings would end
  // at "a" and be equal.
  EXPECT_FALSE(web::ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
  // The strings differ only by a trailing zero byte, so a comparison that padded the shorter one
  // with zeros would wrongly call them equal.
  EXPECT_FALSE(web::ConstantTimeEqual(std::string("ab\0", 3), "ab"));
}

TEST(WebPolicy, Base64AndBasicHeaders) {
  EXPECT_EQ(web::DecodeBase64("dTpzZWNyZXQ="), "u:secret");
  // Padding may be missing: two digits carry 12 bits, enough for one byte. The single digit below
  // carries only six and is refused.
  EXPECT_EQ(web::DecodeBase64("YQ"), "a");
  EXPECT_FALSE(web::DecodeBase64("dTp*ZWNyZXQ="));
  EXPECT_FALSE(web::DecodeBase64("A"));
  // The user ends at the first colon, so a password may contain colons itself. Splitting at the
  // last one would leave just "colons".
  EXPECT_TRUE(web::PasswordMatches(Basic("u:pass:with:colons"), "pass:with:colons"));
  // substr(6) cuts off "Basic " and leaves the encoded part, to be joined to a lower-case scheme
  // and several spaces.
  EXPECT_TRUE(web::PasswordMatches("basic   " + Basic("u:x").substr(6), "x"));
  // Without a colon there is no password, even though the whole decoded text equals the expected
  // one.
  EXPECT_FALSE(web::PasswordMatches(Basic("no colon"), "no colon"));
  EXPECT_FALSE(web::PasswordMatches("Basic", "x"));
  EXPECT_FALSE(web::PasswordMatches("", ""));
}

// Gives each test a scratch directory whose name holds the process id, so test processes running
// side by side do not share files. It is removed with its contents after each test.
class PasswordFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("prbs-web-password-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes and before anyone reads it.
    std::ofstream(path) << text;
    // Setting the mode afterwards makes it exact, since the umask does not apply to chmod, and
    // lets a file end up as 0400 after it has been written.
    chmod(path.c_str(), mode);
    return path;
  }
  std::filesystem::path dir_;
};

// The accepted password is the first line without its line ending, be it "\n" or "\r\n"; an empty
// first line is refused rather than skipped. Any permission for group or others, reading or
// writing, is enough for a refusal.
TEST_F(PasswordFile, OnlyAFileItsOwnerAloneMayReadIsTaken) {
  struct Case {
    const char* name;
    const char* text;
    mode_t mode;
    const char* password;   // null: refused
    const char* complaint;  // part of the message when refused
  };
  const Case cases[] = {
      {"owner-only", "s3cret\n", 0600, "s3cret", nullptr},
      {"owner-read-only", "s3cret", 0400, "s3cret", nullptr},
      {"first-line", "s3cret\r\nsecond line\n", 0600, "s3cret", nullptr},
      {"group-readable", "s3cret\n", 0640, nullptr, "others than its owner"},
      {"world-readable", "s3cret\n", 0604, nullptr, "others than its owner"},
      {"group-writable", "s3cret\n", 0620, nullptr, "others than its owner"},
      {"empty", "", 0600, nullptr, "no password"},
      {"empty-first-line", "\nsecond\n", 0600, nullptr, "no password"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.text, c.mode);
    std::string error;
    const auto password = web::ReadPasswordFile(path, &error);
    if (c.password != nullptr) {
      // Stops here on a refusal, because the next line dereferences the result.
      ASSERT_TRUE(password) << c.name << ": " << error;
      EXPECT_EQ(*password, c.password) << c.name;
    } else {
      EXPECT_FALSE(password) << c.name;
      EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
      EXPECT_NE(error.find(c.complaint), std::string::npos) << c.name << ": " << error;
    }
  }
  std::string error;
  EXPECT_FALSE(web::ReadPasswordFile((dir_ / "missing").string(), &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  // The target would be accepted under its own name, so the refusal below is due to the symbolic
  // link. The last check passes a directory.
  const std::string target = Write("target", "s3cret\n", 0600);
  std::filesystem::create_symlink(target, dir_ / "link");
  EXPECT_FALSE(web::ReadPasswordFile((dir_ / "link").string(), &error));
  EXPECT_FALSE(web::ReadPasswordFile(dir_.string(), &error));
}

// Time is handed in as a number, so the test moves through long waits without sleeping.
TEST(WebPolicy, FailedPasswordsBackOffPerPeerAndASuccessEndsIt) {
  web::FailureBackoff b;
  double now = 100;
  // One failure short of kFreeFailures: the next one, first in the loop below, is the first to
  // cause a wait.
  for (int i = 0; i < web::FailureBackoff::kFreeFailures - 1; ++i) {
    b.Failed("10.0.0.9", now);
    EXPECT_EQ(b.WaitFor("10.0.0.9", now), 0) << "failure " << i + 1 << " is free";
  }
  // From then on each failure doubles the wait, up to the longest.
  double expected = web::FailureBackoff::kFirstWait;
  for (int i = 0; i < 10; ++i) {
    b.Failed("10.0.0.9", now);
    EXPECT_DOUBLE_EQ(b.WaitFor("10.0.0.9", now), expected);
    EXPECT_EQ(b.WaitFor("10.0.0.8", now), 0) << "another peer is not held back";
    // Steps to the very end of the wait, where the peer must be free again. Sitting out a wait
    // does not clear the count, so the next failure still waits longer: once, twice, then four
    // times kFirstWait, until kLongestWait caps it.
    now += expected;
    EXPECT_EQ(b.WaitFor("10.0.0.9", now), 0);
    expected = std::min(expected * 2, web::FailureBackoff::kLongestWait);
  }
  b.Succeeded("10.0.0.9");
  b.Failed("10.0.0.9", now);
  EXPECT_EQ(b.WaitFor("10.0.0.9", now), 0) << "a success starts the count afresh";
}

TEST(WebPolicy, BackoffTableStaysBounded) {
  web::FailureBackoff b;
  // Peer i fails at time i, so the numbers are also the order of age, and each peer fails just
  // often enough to earn a wait. Asking at 2999 finds the last peer's wait still unspent.
  for (int i = 0; i < 3000; ++i) {
    for (int k = 0; k < web::FailureBackoff::kFreeFailures; ++k) {
      b.Failed("peer" + std::to_string(i), i);
    }
  }
  // The newest peers are still held back; room was made from the oldest.
  EXPECT_GT(b.WaitFor("peer2999", 2999), 0);
  EXPECT_EQ(b.WaitFor("peer0", 2999), 0);
}

TEST(WebPolicy, ListenAddresses) {
  struct Case {
    const char* spec;
    const char* address;  // null: refused
    std::uint16_t port;
    bool loopback;
  };
  const Case cases[] = {
      {"", "127.0.0.1", 8080, true},
      {":0", "127.0.0.1", 0, true},
      {"127.0.0.1:9000", "127.0.0.1", 9000, true},
      {"127.0.0.1", "127.0.0.1", 8080, true},
      {"127.4.5.6:80", "127.4.5.6", 80, true},
      {"0.0.0.0:8080", "0.0.0.0", 8080, false},
      {"0.0.0.0", "0.0.0.0", 8080, false},
      {"192.168.1.20:8081", "192.168.1.20", 8081, false},
      {"[::1]:8080", "::1", 8080, true},
      {"[::1]", "::1", 8080, true},
      {"[::]:0", "::", 0, false},
      {"8080", nullptr, 0, false},
      {"localhost:8080", nullptr, 0, false},
      {"127.0.0.1:99999", nullptr, 0, false},
      {"[::1:80", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    scpi::IpAddress address;
    // Starts at a value that no row expects, so a row with port 0 proves that the parser stored
    // it.
    std::uint16_t port = 1;
    bool loopback = false;
    std::string error;
    const bool ok = web::ParseWebAddress(c.spec, &address, &port, &loopback, &error);
    EXPECT_EQ(ok, c.address != nullptr) << c.spec;
    if (!ok) {
      EXPECT_FALSE(error.empty()) << c.spec;
      continue;
    }
    EXPECT_EQ(address.Text(), c.address) << c.spec;
    EXPECT_EQ(port, c.port) << c.spec;
    EXPECT_EQ(loopback, c.loopback) << c.spec;
  }
}

TEST(WebPolicy, CommandLineOptions) {
  // The list is taken by value, so putting the program name in front changes only this copy.
  const auto parse = [](QStringList args) {
    args.prepend("prbsgen");
    return ParseCommandLine(args);
  };
  CommandLine cl = parse({"--headless"});
  EXPECT_FALSE(cl.opts.http);
  cl = parse({"--http"});
  ASSERT_TRUE(cl.run);
  EXPECT_TRUE(cl.opts.http);
  EXPECT_EQ(cl.opts.httpAddress, "");
  cl = parse({"--http=0.0.0.0:0", "--http-password-file", "/etc/prbsgen/pw"});
  ASSERT_TRUE(cl.run) << cl.message;
  EXPECT_EQ(cl.opts.httpAddress, "0.0.0.0:0");
  EXPECT_EQ(cl.opts.httpPasswordFile, "/etc/prbsgen/pw");
  // A password file without the port it would protect is a usage error, not an option silently
  // ignored.
  cl = parse({"--http-password-file", "pw"});
  EXPECT_FALSE(cl.run);
  EXPECT_EQ(cl.exitStatus, kExitUsage);
  EXPECT_NE(cl.message.find("goes with --http"), std::string::npos) << cl.message;
  cl = parse({"--http", "--http-password-file="});
  EXPECT_FALSE(cl.run);
  // The address is already checked while the command line is parsed, so a bad one stops the start
  // with a usage status.
  cl = parse({"--http=8080"});
  EXPECT_FALSE(cl.run) << "a port alone is written :8080";
  EXPECT_EQ(cl.exitStatus, kExitUsage);
  EXPECT_NE(cl.message.find("--http"), std::string::npos) << cl.message;
  EXPECT_NE(parse({"--help"}).message.find("--http-password-file"), std::string::npos);
}

// The port takes one object whose "commands" value is a string; other keys may stand beside it. An
// object without the key still parses, so callers must look for it before use.
TEST(WebJson, CommandObjects) {
  struct Case {
    const char* text;
    bool ok;
    const char* commands;
  };
  const Case cases[] = {
      {R"({"commands": "FREQ 2 GHZ;*OPC?"})", true, "FREQ 2 GHZ;*OPC?"},
      {R"(  {"commands":"a\nb","other":"x"}  )", true, "a\nb"},
      {R"({"commands":"\"q\" \\ \/ \t \u00e9 \ud83d\ude00"})", true,
       "\"q\" \\ / \t \xc3\xa9 \xf0\x9f\x98\x80"},
      {R"({})", true, nullptr},
      {R"({"commands": 5})", false, nullptr},
      {R"({"commands": ["x"]})", false, nullptr},
      {R"({"commands": "x"} trailing)", false, nullptr},
      {R"({"commands": "x")", false, nullptr},
      {R"({"commands": "x",})", false, nullptr},
      {R"({"commands": "\ud83d"})", false, nullptr},
      {R"({"commands": "\q"})", false, nullptr},
      {"{\"commands\": \"raw\nbreak\"}", false, nullptr},
      {R"("commands")", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto object = web::ParseStringObject(c.text, &error);
    EXPECT_EQ(object.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    const auto it = object->find("commands");
    // In an accepted row, null means that the key must be absent, not empty.
    if (c.commands == nullptr) {
      EXPECT_EQ(it, object->end()) << c.text;
    } else {
      ASSERT_NE(it, object->end()) << c.text;
      EXPECT_EQ(it->second, c.commands) << c.text;
    }
  }
}

TEST(WebJson, WrittenStringsAndNumbers) {
  // Besides quotes, backslashes and control characters, "<" is escaped, so the text cannot close a
  // script element when it is placed inside a page.
  EXPECT_EQ(web::JsonString("a\"b\\c\n\x01</script>"), R"("a\"b\\c\n\u0001\u003c/script>")");
  // With 15 as the second argument, the large value comes out in plain digits with no exponent.
  EXPECT_EQ(web::JsonNumber(2.5e9, 15), "2500000000");
  EXPECT_EQ(web::JsonNumber(0.125), "0.125");
  // JSON has no notation for NaN or infinity, so both are written as null.
  EXPECT_EQ(web::JsonNumber(std::nan("")), "null");
  EXPECT_EQ(web::JsonNumber(HUGE_VAL), "null");
}

}  // namespace
