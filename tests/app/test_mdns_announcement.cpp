// What --mdns announces, before any network: the interfaces as the composition root sets them,
// and the identity as *IDN? gives it, followed through the supervisor's looks as boards come,
// go and are swapped. The listener (the announcer) hears of each change once, of no non-change.
#include <string>
#include <vector>

#include "remote/mdns.h"
#include "remote/tree.h"
#include "sim/chips.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"

namespace {

struct IdentityCase {
  const char* idn;
  bool ok;
  const char* manufacturer;
  const char* model;
  const char* serial;
  const char* firmware;
};

class SplitIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(SplitIdentityTest, FourFieldsOrNone) {
  const IdentityCase& c = GetParam();
  MdnsAnnouncement a{"keep", "keep", "keep", "keep", {}};
  ASSERT_EQ(SplitIdentity(c.idn, &a), c.ok) << c.idn;
  EXPECT_EQ(a.manufacturer, c.manufacturer);
  EXPECT_EQ(a.model, c.model);
  EXPECT_EQ(a.serial, c.serial);
  EXPECT_EQ(a.firmware, c.firmware);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SplitIdentityTest,
    ::testing::Values(IdentityCase{"ZORV,ZORV20-C,SN0031,1.3.0", true, "ZORV", "ZORV20-C", "SN0031",
                                   "1.3.0"},
                      IdentityCase{"ZORV,ZORV20,0,1.3.0", true, "ZORV", "ZORV20", "0", "1.3.0"},
                      IdentityCase{",,,", true, "", "", "", ""},
                      // Not four fields: nothing is taken.
                      IdentityCase{"ZORV,ZORV20-C,SN0031", false, "keep", "keep", "keep", "keep"},
                      IdentityCase{"a,b,c,d,e", false, "keep", "keep", "keep", "keep"},
                      IdentityCase{"", false, "keep", "keep", "keep", "keep"}));

class MdnsAnnouncementTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_mdns_"));
    ResetMdnsAnnouncement();
    SetMdnsListener([this] { changes_.push_back(MdnsAnnounced()); });
  }
  void TearDown() override {
    ResetMdnsAnnouncement();
    BoardTest::TearDown();
    folder_.Leave();
  }
  static void Tick() { FireTimer(panelMain, PANELMAIN_TIMER); }
  std::vector<MdnsAnnouncement> changes_;

 private:
  testsupport::WorkingFolder folder_;
};

using Kind = MdnsService;

TEST_F(MdnsAnnouncementTest, InterfacesComeChangeAndGoInOneOrder) {
  struct Step {
    Kind kind;
    const char* address;
    int port;
    bool change;                                      // the listener hears of it
    std::vector<MdnsAnnouncement::Service> services;  // the list afterwards
  };
  const std::vector<Step> steps = {
      {Kind::kVxi11, "0.0.0.0", 40000, true, {{Kind::kVxi11, "0.0.0.0", 40000}}},
      // Kept in the order of the kinds whatever order they come in.
      {Kind::kScpiRaw,
       "0.0.0.0",
       5025,
       true,
       {{Kind::kScpiRaw, "0.0.0.0", 5025}, {Kind::kVxi11, "0.0.0.0", 40000}}},
      // The same again is no change.
      {Kind::kScpiRaw,
       "0.0.0.0",
       5025,
       false,
       {{Kind::kScpiRaw, "0.0.0.0", 5025}, {Kind::kVxi11, "0.0.0.0", 40000}}},
      {Kind::kScpiRaw,
       "10.0.0.5",
       5025,
       true,
       {{Kind::kScpiRaw, "10.0.0.5", 5025}, {Kind::kVxi11, "0.0.0.0", 40000}}},
      // Port 0 withdraws it; a port out of range cannot be announced either.
      {Kind::kVxi11, "0.0.0.0", 0, true, {{Kind::kScpiRaw, "10.0.0.5", 5025}}},
      {Kind::kVxi11, "0.0.0.0", 0, false, {{Kind::kScpiRaw, "10.0.0.5", 5025}}},
      {Kind::kHttp, "0.0.0.0", 70000, false, {{Kind::kScpiRaw, "10.0.0.5", 5025}}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const size_t before = changes_.size();
    SetMdnsService(s.kind, s.address, s.port);
    EXPECT_EQ(changes_.size() - before, s.change ? 1U : 0U) << "step " << i;
    EXPECT_EQ(MdnsAnnounced().services, s.services) << "step " << i;
  }
}

TEST_F(MdnsAnnouncementTest, TheIdentityFollowsTheBoardAsItComesGoesAndIsSwapped) {
  struct Step {
    const char* what;
    char variant;  // 0: unplugged
    const char* description;
    const char* serial;
    const char* name;  // the instance name afterwards
  };
  const std::vector<Step> steps = {
      {"first board", 'C', "ZORV_KELDORC", "SN0031", "ZORV20-C SN0031"},
      {"unplugged", 0, "", "", "ZORV20 0"},
      {"a D board", 'D', "ZORV_KELDORD", "SN0032", "ZORV20-D SN0032"},
      {"another C board", 'C', "ZORV_KELDORC", "SN0030", "ZORV20-C SN0030"},
  };
  for (const Step& s : steps) {
    changes_.clear();
    board().Unplug();
    Tick();
    if (s.variant) {
      board().SetBoards({sim::BoardInfo{s.variant, s.description, s.serial}});
      board().Plug();
    }
    Tick();
    Tick();  // a look that finds nothing new announces nothing new
    ASSERT_FALSE(changes_.empty()) << s.what;
    EXPECT_EQ(changes_.back().InstanceName(), s.name) << s.what;
    // Exactly the fields *IDN? answers now.
    MdnsAnnouncement idn;
    ASSERT_TRUE(SplitIdentity(scpi::Identity(), &idn));
    EXPECT_EQ(changes_.back().manufacturer, idn.manufacturer) << s.what;
    EXPECT_EQ(changes_.back().model, idn.model) << s.what;
    EXPECT_EQ(changes_.back().serial, idn.serial) << s.what;
    EXPECT_EQ(changes_.back().firmware, idn.firmware) << s.what;
    const size_t settled = changes_.size();
    Tick();
    EXPECT_EQ(changes_.size(), settled) << s.what << ": a tick without a change told the listener";
  }
}

}  // namespace
