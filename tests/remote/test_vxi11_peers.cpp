// The instances of one host in one process: the first to start leads, a create_link for the
// follower's board is handed to the follower with its socket (it answers with its own abort
// port and serves the link), a name no instance drives is refused, and when the leader goes
// the follower takes its place at once.
#include <unistd.h>

#include <memory>
#include <string>

#include "remote/vxi11_peers.h"
#include "remote/vxi11_server.h"
#include "support/board_fixture.h"
#include "vxi11_client.h"

namespace {

using vxi11test::Client;
using vxi11test::ErrorOf;

struct Instance {
  explicit Instance(const std::string& name, const std::string& serial) {
    server.SetSerialSource([serial] { return serial; });
    QString error;
    listening = server.Listen(scpi::IpAddress(), 0, &error);
    peers = std::make_unique<vxi11::Peers>(
        name, &server, [serial] { return serial; }, [this] { ++leaderships; });
    server.SetHandOff([this](const std::string& device, int fd, const std::string& bytes) {
      return peers->HandOff(device, fd, bytes);
    });
    peers->Start();
  }
  vxi11::Server server;
  std::unique_ptr<vxi11::Peers> peers;
  bool listening = false;
  int leaderships = 0;
};

struct LinkReply {
  std::int32_t error = -1;
  std::int32_t lid = 0;
  std::uint32_t abortPort = 0;
};

LinkReply CreateLink(Client& c, const std::string& device) {
  vxi11::XdrReader in(c.Call(vxi11::kCreateLink, vxi11test::CreateLinkArgs(device)));
  LinkReply r;
  in.I32(&r.error);
  in.I32(&r.lid);
  in.U32(&r.abortPort);
  return r;
}

class Vxi11PeersTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    static int run = 0;
    name_ = "prbsgen-vxi11-test-" + std::to_string(getpid()) + "-" + std::to_string(++run);
  }
  std::string name_;
};

TEST_F(Vxi11PeersTest, LinksForTheFollowersBoardGoToItAndLeadershipPassesOn) {
  auto leader = std::make_unique<Instance>(name_, "SN0031");
  Instance follower(name_, "SN0032");
  ASSERT_TRUE(leader->listening && follower.listening);
  EXPECT_TRUE(leader->peers->Leader());
  EXPECT_EQ(leader->leaderships, 1);
  EXPECT_FALSE(follower.peers->Leader());
  ASSERT_TRUE(vxi11test::Pump([&] { return leader->peers->Followers() == 1; }));

  // A connection to the leader asking for the follower's board: served by the follower.
  Client viaLeader(leader->server.Port());
  LinkReply r;
  ASSERT_TRUE(vxi11test::Pump([&] {
    // The follower's serial reaches the leader after its connection.
    r = CreateLink(viaLeader, "sn0032");
    return r.error == 0 || !viaLeader.connected();
  }));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.abortPort, follower.server.AbortPort());
  EXPECT_EQ(follower.server.LinkCount(), 1);
  EXPECT_EQ(leader->server.LinkCount(), 0);
  EXPECT_EQ(ErrorOf(viaLeader.Call(vxi11::kDeviceWrite, vxi11test::WriteArgs(r.lid, "*OPT?"))), 0);
  vxi11::XdrReader read(viaLeader.Call(vxi11::kDeviceRead, vxi11test::ReadArgs(r.lid, 100)));
  std::int32_t error = -1, reason = 0;
  std::string data;
  read.I32(&error);
  read.I32(&reason);
  read.Opaque(&data, 100);
  EXPECT_EQ(data, "0\n");

  // The leader's own board and inst0 stay with the leader; an unknown board is refused.
  Client own(leader->server.Port());
  EXPECT_EQ(CreateLink(own, "SN0031").abortPort, leader->server.AbortPort());
  EXPECT_EQ(CreateLink(own, "inst0").abortPort, leader->server.AbortPort());
  Client unknown(leader->server.Port());
  EXPECT_EQ(CreateLink(unknown, "SN0099").error, vxi11::kDeviceNotAccessible);

  // The leader goes: the follower leads at once; the handed link lives on.
  leader.reset();
  ASSERT_TRUE(vxi11test::Pump([&] { return follower.peers->Leader(); }));
  EXPECT_EQ(follower.leaderships, 1);
  EXPECT_EQ(follower.server.LinkCount(), 1);
  EXPECT_EQ(ErrorOf(viaLeader.Call(vxi11::kDestroyLink, vxi11test::LinkArg(r.lid))), 0);
}

}  // namespace
