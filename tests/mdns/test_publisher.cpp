// The mDNS announcer against a real Avahi daemon (run inside the private namespaces of
// tests/support/netns.py, which start the system bus and avahi-daemon): what it publishes is
// read back with avahi-browse, as another host's software would see it, while the identity and
// the interfaces change under it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "remote/mdns.h"
#include "remote/mdns/publisher.h"

namespace {

constexpr int kDeadlineMs = 20000;  // for the network to show what is asked

struct Seen {
  int port = 0;
  std::map<std::string, std::string> txt;
};

// avahi-browse -p writes a name's bytes other than letters and digits as \DDD (decimal).
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 3)));
      i += 3;
    } else if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else {
      out += s[i];
    }
  }
  return out;
}

// One line of avahi-browse -rp applied to what was seen: {name: port and TXT}.
void ApplyBrowseLine(const std::string& line, std::map<std::string, Seen>* seen) {
  std::vector<std::string> f;
  size_t start = 0;
  for (size_t semi; (semi = line.find(';', start)) != std::string::npos; start = semi + 1) {
    f.push_back(line.substr(start, semi - start));
  }
  f.push_back(line.substr(start));
  if (f[0] == "=" && f.size() >= 10) {
    Seen s;
    s.port = std::stoi(f[8]);
    // "k=v" "k=v" ...: the values here hold no quote.
    for (size_t q = f[9].find('"'); q != std::string::npos; q = f[9].find('"', q)) {
      const size_t end = f[9].find('"', q + 1);
      if (end == std::string::npos) break;
      const std::string item = f[9].substr(q + 1, end - q - 1);
      const size_t eq = item.find('=');
      if (eq != std::string::npos) s.txt[item.substr(0, eq)] = item.substr(eq + 1);
      q = end + 1;
    }
    (*seen)[Unescape(f[3])] = s;
  } else if (f[0] == "-" && f.size() >= 4) {
    seen->erase(Unescape(f[3]));
  }
}

std::map<std::string, Seen> ParseBrowse(const std::string& text) {
  std::map<std::string, Seen> seen;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    ApplyBrowseLine(text.substr(start, nl - start), &seen);
  }
  return seen;
}

// A running avahi-browse -rp of one service type: the services as they come and go.
class Browser {
 public:
  explicit Browser(const char* type) {
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start("avahi-browse", {"-rp", type});
  }
  ~Browser() {
    proc_.kill();
    proc_.waitForFinished(5000);
  }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Reads events until ok(seen) holds or the deadline passes; what it saw either way.
  template <typename Ok>
  std::map<std::string, Seen> Until(Ok ok) {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(kDeadlineMs);
    while (!ok(seen_) && deadline.isActive()) {
      QEventLoop loop;
      QObject::connect(&proc_, &QProcess::readyRead, &loop, &QEventLoop::quit);
      QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
      QObject::connect(&proc_, &QProcess::finished, &loop, &QEventLoop::quit);
      if (!proc_.canReadLine()) loop.exec();  // the publisher's events are served meanwhile
      while (proc_.canReadLine()) {
        ApplyBrowseLine(proc_.readLine().trimmed().toStdString(), &seen_);
      }
      if (proc_.state() == QProcess::NotRunning && !proc_.canReadLine()) break;
    }
    return seen_;
  }

 private:
  QProcess proc_;
  std::map<std::string, Seen> seen_;
};

// What avahi-browse -rpt passes show, one pass after the other until ok(seen) holds or the
// deadline passes. A record replaced within a second of its announcement stays beside the new
// one in caches for that second (mDNS flushes only older ones), so a client that looks again
// sees the change once it is older; each pass is a new look.
template <typename Ok>
std::map<std::string, Seen> Passes(const char* type, Ok ok) {
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(kDeadlineMs);
  std::map<std::string, Seen> seen;
  while (deadline.isActive()) {
    QProcess pass;
    pass.start("avahi-browse", {"-rpt", type});
    pass.waitForFinished(kDeadlineMs);
    seen = ParseBrowse(pass.readAllStandardOutput().toStdString());
    if (ok(seen)) break;
    QCoreApplication::processEvents();  // the publisher's events meanwhile
  }
  return seen;
}

MdnsAnnouncement Board(const char* model, const char* serial,
                       std::vector<MdnsAnnouncement::Service> services) {
  return {"ZORV", model, serial, "1.3.0", std::move(services)};
}

std::map<std::string, std::string> TxtOf(const MdnsAnnouncement& a) {
  return {{"Manufacturer", a.manufacturer},
          {"Model", a.model},
          {"SerialNumber", a.serial},
          {"FirmwareVersion", a.firmware}};
}

using Kind = MdnsService;

TEST(MdnsPublisher, FollowsTheIdentityAndTheInterfacesAndWithdrawsAtTheEnd) {
  auto publisher = std::make_unique<MdnsPublisher>();

  struct Step {
    const char* what;
    MdnsAnnouncement want;
    std::map<std::string, int> scpi;  // name -> port on the network afterwards
    std::map<std::string, int> vxi;
  };
  const std::vector<Step> steps = {
      {"a C board's SCPI port",
       Board("ZORV20-C", "SN0031", {{Kind::kScpiRaw, "0.0.0.0", 5025}}),
       {{"ZORV20-C SN0031", 5025}},
       {}},
      {"the VXI-11 port joins under the same name",
       Board("ZORV20-C", "SN0031",
             {{Kind::kScpiRaw, "0.0.0.0", 5025}, {Kind::kVxi11, "0.0.0.0", 40123}}),
       {{"ZORV20-C SN0031", 5025}},
       {{"ZORV20-C SN0031", 40123}}},
      {"the board swapped: every service under the new name, none under the old",
       Board("ZORV20-D", "SN0032",
             {{Kind::kScpiRaw, "0.0.0.0", 5025}, {Kind::kVxi11, "0.0.0.0", 40123}}),
       {{"ZORV20-D SN0032", 5025}},
       {{"ZORV20-D SN0032", 40123}}},
      {"the SCPI port moved, VXI-11 stopped",
       Board("ZORV20-D", "SN0032", {{Kind::kScpiRaw, "0.0.0.0", 5031}}),
       {{"ZORV20-D SN0032", 5031}},
       {}},
      {"a loopback port is not announced",
       Board("ZORV20-D", "SN0032",
             {{Kind::kScpiRaw, "0.0.0.0", 5031}, {Kind::kVxi11, "127.0.0.1", 40123}}),
       {{"ZORV20-D SN0032", 5031}},
       {}},
  };
  for (const Step& s : steps) {
    publisher->Update(s.want);

    auto ports = [](const std::map<std::string, Seen>& seen) {
      std::map<std::string, int> p;
      for (const auto& [name, v] : seen) p[name] = v.port;
      return p;
    };
    // Looked at as a client looking for the board would, again until it shows the change.
    const auto seenScpi = Passes("_scpi-raw._tcp", [&](const auto& seen) {
      return ports(seen) == s.scpi && std::all_of(seen.begin(), seen.end(), [&](const auto& kv) {
               return kv.second.txt == TxtOf(s.want);
             });
    });
    const auto seenVxi =
        Passes("_vxi-11._tcp", [&](const auto& seen) { return ports(seen) == s.vxi; });
    EXPECT_EQ(ports(seenScpi), s.scpi) << s.what;
    EXPECT_EQ(ports(seenVxi), s.vxi) << s.what;
    for (const auto& [name, v] : seenScpi) {
      EXPECT_EQ(v.txt, TxtOf(s.want)) << s.what << ": TXT of " << name;
    }
  }

  Browser scpi("_scpi-raw._tcp");
  scpi.Until([](const auto& seen) { return !seen.empty(); });
  publisher.reset();
  EXPECT_TRUE(scpi.Until([](const auto& seen) { return seen.empty(); }).empty())
      << "the end withdraws the services";
}

TEST(MdnsPublisher, ANameTakenOnTheNetworkIsReplacedByItsAlternative) {
  Browser scpi("_scpi-raw._tcp");
  // Another publisher holds the name first.
  QProcess other;
  other.setProcessChannelMode(QProcess::MergedChannels);
  other.start("avahi-publish", {"-s", "ZORV20-C SN0031", "_scpi-raw._tcp", "6000"});
  ASSERT_TRUE(other.waitForStarted(5000));
  ASSERT_EQ(scpi.Until([](const auto& seen) { return seen.count("ZORV20-C SN0031") == 1; })
                .count("ZORV20-C SN0031"),
            1U);

  MdnsPublisher publisher;
  publisher.Update(Board("ZORV20-C", "SN0031", {{Kind::kScpiRaw, "0.0.0.0", 5025}}));
  // The browser's wait serves the publisher's events too (a collision is told on them).
  const auto seen = scpi.Until([](const auto& s) { return s.count("ZORV20-C SN0031 #2") == 1; });
  EXPECT_EQ(publisher.Name(), "ZORV20-C SN0031 #2");
  ASSERT_EQ(seen.count("ZORV20-C SN0031 #2"), 1U);
  EXPECT_EQ(seen.at("ZORV20-C SN0031 #2").port, 5025);
  EXPECT_EQ(seen.at("ZORV20-C SN0031").port, 6000) << "the other keeps its name";

  // The same identity again keeps the alternative: no flapping between the names.
  publisher.Update(Board("ZORV20-C", "SN0031", {{Kind::kScpiRaw, "0.0.0.0", 5026}}));
  const auto moved = Passes("_scpi-raw._tcp", [](const auto& s) {
    return s.count("ZORV20-C SN0031 #2") == 1 && s.at("ZORV20-C SN0031 #2").port == 5026;
  });
  ASSERT_EQ(moved.count("ZORV20-C SN0031 #2"), 1U);
  EXPECT_EQ(moved.at("ZORV20-C SN0031 #2").port, 5026);

  other.kill();
  other.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
