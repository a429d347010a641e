// The VXI-11 server over real loopback sockets, on the simulated board: links and their
// device names, lines cut at a newline or END, answers read in pieces, the status byte, clear,
// locks between two links, calls that wait (for an answer, for the lock) without stopping the
// loop, abort, the interrupt channel, idle links, and malformed RPC input that must get an
// error reply or a closed connection and never reach the board.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "remote/commands.h"
#include "remote/vxi11_server.h"
#include "support/board_fixture.h"
#include "vxi11_client.h"

namespace {

using vxi11test::Client;
using vxi11test::CreateLinkArgs;
using vxi11test::ErrorOf;
using vxi11test::GenericArgs;
using vxi11test::LinkArg;
using vxi11test::LockArgs;
using vxi11test::ReadArgs;
using vxi11test::WriteArgs;

struct ReadResult {
  std::int32_t error = -1;
  std::int32_t reason = 0;
  std::string data;
};

ReadResult DecodeRead(const std::string& results) {
  ReadResult r;
  vxi11::XdrReader in(results);
  in.I32(&r.error);
  in.I32(&r.reason);
  in.Opaque(&r.data, 1 << 24);
  return r;
}

class Vxi11Test : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
    scpi::Session session;
    identity_ = scpi::ExecuteLine(session, "*IDN?");
    serial_ = identity_.substr(identity_.find(',', identity_.find(',') + 1) + 1);
    serial_ = serial_.substr(0, serial_.find(','));
    server_ = std::make_unique<vxi11::Server>();
    server_->SetSerialSource([this] { return serial_; });
    QString error;
    ASSERT_TRUE(server_->Listen(scpi::IpAddress(), 0, &error)) << error.toStdString();
  }
  void TearDown() override {
    clients_.clear();
    server_.reset();
    BoardTest::TearDown();
  }

  Client& Connect(std::uint16_t port = 0) {
    clients_.push_back(std::make_unique<Client>(port == 0 ? server_->Port() : port));
    EXPECT_TRUE(clients_.back()->connected());
    return *clients_.back();
  }

  static std::int32_t Link(Client& c, const std::string& device = "inst0") {
    vxi11::XdrReader in(c.Call(vxi11::kCreateLink, CreateLinkArgs(device)));
    std::int32_t error = -1, lid = 0;
    in.I32(&error);
    in.I32(&lid);
    return error == 0 ? lid : -error;
  }

  // A whole answer read in pieces of at most pieceSize bytes; the reasons of each piece.
  static std::string ReadAll(Client& c, std::int32_t lid, std::uint32_t pieceSize,
                             std::vector<std::int32_t>* reasons = nullptr) {
    std::string text;
    for (int n = 0; n < 10000; ++n) {
      const ReadResult r = DecodeRead(c.Call(vxi11::kDeviceRead, ReadArgs(lid, pieceSize)));
      if (r.error != 0) break;
      text += r.data;
      if (reasons != nullptr) reasons->push_back(r.reason);
      if ((r.reason & vxi11::kReasonEnd) != 0) break;
    }
    return text;
  }

  static std::string Query(Client& c, std::int32_t lid, const std::string& line) {
    EXPECT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, line + "\n"))), 0);
    return ReadAll(c, lid, 65536);
  }

  std::string identity_;
  std::string serial_;
  std::unique_ptr<vxi11::Server> server_;
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(Vxi11Test, DeviceNamesAreInst0AndTheBoardsSerialInAnyCase) {
  std::string lower = serial_;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct Case {
    std::string device;
    bool linked;
  };
  const std::vector<Case> cases = {
      {"inst0", true},  {"INST0", true},   {serial_, true}, {lower, true},
      {"inst1", false}, {"SN9999", false}, {"", false},     {"gpib0,5", false},
  };
  for (const Case& k : cases) {
    Client& c = Connect();
    const std::int32_t lid = Link(c, k.device);
    if (k.linked) {
      EXPECT_GT(lid, 0) << k.device;
      EXPECT_EQ(Query(c, lid, "*IDN?"), identity_ + "\n") << k.device;
      EXPECT_EQ(ErrorOf(c.Call(vxi11::kDestroyLink, LinkArg(lid))), 0);
    } else {
      EXPECT_EQ(lid, -vxi11::kDeviceNotAccessible) << k.device;
    }
  }
  EXPECT_EQ(server_->LinkCount(), 0);
}

TEST_F(Vxi11Test, WriteTerminationsAndEndMakeOneLineEach) {
  Client& c = Connect();
  const std::int32_t lid = Link(c);
  struct Case {
    std::vector<std::pair<std::string, bool>> writes;  // data, END flag
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{{"FREQ?", true}}, "50000000\n"},
      {{{"*OPT?\n", true}}, "0\n"},
      {{{"*OPT?\r\n", true}}, "0\n"},
      {{{"*OP", false}, {"T?", true}}, "0\n"},              // one line over two writes
      {{{"FREQ 1.5 GHZ\nFREQ?\n", true}}, "1500000000\n"},  // two lines in one write
  };
  scpi::Session local;
  scpi::ExecuteLine(local, "FREQ 50 MHZ");
  for (const Case& k : cases) {
    for (const auto& [data, end] : k.writes) {
      vxi11::XdrReader in(
          c.Call(vxi11::kDeviceWrite, WriteArgs(lid, data, end ? vxi11::kFlagEnd : 0)));
      std::int32_t error = -1;
      std::uint32_t size = 0;
      in.I32(&error);
      in.U32(&size);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(size, data.size());
    }
    EXPECT_EQ(ReadAll(c, lid, 65536), k.answer);
  }
  EXPECT_EQ(Query(c, lid, "SYST:ERR?"), "0,\"No error\"\n");
}

TEST_F(Vxi11Test, LongAnswersComeInPiecesWithTheirReasons) {
  Client& c = Connect();
  const std::int32_t lid = Link(c);
  std::string line;
  for (int k = 0; k < 100; ++k) line += "*IDN?;";
  line.pop_back();
  const std::string whole = Query(c, lid, line);
  ASSERT_EQ(whole.size(), 100 * (identity_.size() + 1));
  for (std::uint32_t piece : {1U, 7U, 1000U, static_cast<std::uint32_t>(whole.size()) - 1,
                              static_cast<std::uint32_t>(whole.size())}) {
    ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, line))), 0);
    std::vector<std::int32_t> reasons;
    EXPECT_EQ(ReadAll(c, lid, piece, &reasons), whole) << piece;
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(reasons.back(), vxi11::kReasonEnd) << piece;
    for (std::size_t k = 0; k + 1 < reasons.size(); ++k) {
      EXPECT_EQ(reasons[k], vxi11::kReasonRequestCount) << piece;
    }
  }
  // A read that ends an answer with exactly the bytes asked for: the client cannot tell END
  // from a full buffer by counting, and a read after it ends at once, empty, with END.
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, "*IDN?"))), 0);
  const ReadResult exact = DecodeRead(
      c.Call(vxi11::kDeviceRead, ReadArgs(lid, static_cast<std::uint32_t>(identity_.size() + 1))));
  EXPECT_EQ(exact.data, identity_ + "\n");
  EXPECT_EQ(exact.reason, vxi11::kReasonEnd);
  const ReadResult after = DecodeRead(c.Call(vxi11::kDeviceRead, ReadArgs(lid, 100, 60000)));
  EXPECT_EQ(after.error, 0);
  EXPECT_EQ(after.reason, vxi11::kReasonEnd);
  EXPECT_EQ(after.data, "");
  EXPECT_EQ(DecodeRead(c.Call(vxi11::kDeviceRead, ReadArgs(lid, 100, 0))).error,
            vxi11::kIoTimeout);  // once only
  // With the termination character asked for, a read ends after it too.
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, "*IDN?"))), 0);
  const ReadResult r =
      DecodeRead(c.Call(vxi11::kDeviceRead, ReadArgs(lid, 1000, 1000, vxi11::kFlagTermChar, ',')));
  EXPECT_EQ(r.data, "ZORV,");
  EXPECT_EQ(r.reason, vxi11::kReasonTermChar);
  EXPECT_EQ(ReadAll(c, lid, 1000), identity_.substr(5) + "\n");
}

TEST_F(Vxi11Test, ReadBeforeTheLineRanWaitsForItsAnswerWithoutBlocking) {
  Client& c = Connect();
  const std::int32_t lid = Link(c);
  // Write and read in one go: the read arrives before the line has run.
  c.Send(vxi11::kCoreProgram, vxi11::kDeviceWrite, WriteArgs(lid, "*OPC?"));
  const std::uint32_t readXid =
      c.Send(vxi11::kCoreProgram, vxi11::kDeviceRead, ReadArgs(lid, 100, 5000));
  std::string record;
  ASSERT_TRUE(c.Next(&record));  // the write's reply
  const ReadResult r = DecodeRead(c.Await(readXid));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.data, "1\n");
  // A read with nothing to come ends with the I/O time-out, on the virtual clock.
  const std::uint32_t xid =
      c.Send(vxi11::kCoreProgram, vxi11::kDeviceRead, ReadArgs(lid, 100, 3000));
  ASSERT_TRUE(vxi11test::Pump([&] { return server_->WaitingCalls() == 1; }));
  EXPECT_FALSE(c.Ready(&record));
  AdvanceVirtualClock(3.5);
  server_->CheckDeadlines();
  EXPECT_EQ(DecodeRead(c.Await(xid)).error, vxi11::kIoTimeout);
  // Nor does a time-out of weeks hold the link beyond the idle time.
  server_->SetIdleSeconds(60);
  const std::uint32_t weeks =
      c.Send(vxi11::kCoreProgram, vxi11::kDeviceRead, ReadArgs(lid, 100, 0xFFFFFFFF));
  ASSERT_TRUE(vxi11test::Pump([&] { return server_->WaitingCalls() == 1; }));
  AdvanceVirtualClock(61);
  server_->CheckDeadlines();
  EXPECT_EQ(DecodeRead(c.Await(weeks)).error, vxi11::kIoTimeout);
  EXPECT_EQ(Query(c, lid, "*OPT?"), "0\n");  // and the link lives on
}

TEST_F(Vxi11Test, StatusByteIsTheLinksOwn) {
  Client& a = Connect();
  Client& b = Connect();
  const std::int32_t la = Link(a), lb = Link(b);
  auto stb = [](Client& c, std::int32_t lid) {
    vxi11::XdrReader in(c.Call(vxi11::kDeviceReadStb, GenericArgs(lid)));
    std::int32_t error = -1;
    std::uint32_t value = 0;
    in.I32(&error);
    in.U32(&value);
    EXPECT_EQ(error, 0);
    return static_cast<int>(value);
  };
  Query(a, la, "*CLS;*OPC?");
  Query(b, lb, "*CLS;*OPC?");
  EXPECT_EQ(stb(a, la), 0);
  // An error in a's queue, an unread answer of b's: each shows on its own link only.
  ASSERT_EQ(ErrorOf(a.Call(vxi11::kDeviceWrite, WriteArgs(la, "NO:SUCH:COMMAND"))), 0);
  ASSERT_EQ(ErrorOf(b.Call(vxi11::kDeviceWrite, WriteArgs(lb, "*ESE 1;*SRE 32;*OPC;*OPT?"))), 0);
  ASSERT_TRUE(vxi11test::Pump([&] { return (stb(b, lb) & scpi::kStbMessageAvailable) != 0; }));
  EXPECT_EQ(stb(a, la), scpi::kStbErrorAvailable);
  EXPECT_EQ(stb(b, lb),
            scpi::kStbMessageAvailable | scpi::kStbEventStatus | scpi::kStbMasterSummary);
  EXPECT_EQ(ReadAll(b, lb, 100), "0\n");
  EXPECT_EQ(stb(b, lb), scpi::kStbEventStatus | scpi::kStbMasterSummary);
}

TEST_F(Vxi11Test, ClearDropsWaitingAnswersAndTheLineBegun) {
  Client& c = Connect();
  const std::int32_t lid = Link(c);
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, "*IDN?;*IDN?"))), 0);
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, "FREQ 3 G", 0))), 0);  // no END
  ASSERT_TRUE(vxi11test::Pump([&] {
    vxi11::XdrReader in(c.Call(vxi11::kDeviceReadStb, GenericArgs(lid)));
    std::int32_t error = 0;
    std::uint32_t value = 0;
    in.I32(&error);
    in.U32(&value);
    return (value & scpi::kStbMessageAvailable) != 0;
  }));
  EXPECT_EQ(ErrorOf(c.Call(vxi11::kDeviceClear, GenericArgs(lid))), 0);
  EXPECT_EQ(DecodeRead(c.Call(vxi11::kDeviceRead, ReadArgs(lid, 100, 0))).error, vxi11::kIoTimeout);
  // The begun line is gone: what follows is a line of its own.
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, "HZ"))), 0);
  EXPECT_EQ(Query(c, lid, "SYST:ERR?").substr(0, 5), "-113,");
  EXPECT_NE(Query(c, lid, "FREQ?"), "3000000000\n");
}

TEST_F(Vxi11Test, AnotherLinksLockKeepsWritesAndReadsFromTheBoard) {
  Client& a = Connect();
  Client& b = Connect();
  const std::int32_t la = Link(a), lb = Link(b);
  Query(a, la, "FREQ 2 GHZ;*OPC?");
  ASSERT_EQ(ErrorOf(a.Call(vxi11::kDeviceLock, LockArgs(la, 0, 0))), 0);
  const std::size_t frames = board().SpiLog().size();
  // Without the wait flag at once, with it after the lock time-out: error 11.
  EXPECT_EQ(ErrorOf(b.Call(vxi11::kDeviceWrite, WriteArgs(lb, "FREQ 3 GHZ"))),
            vxi11::kDeviceLocked);
  EXPECT_EQ(DecodeRead(b.Call(vxi11::kDeviceRead, ReadArgs(lb, 100))).error, vxi11::kDeviceLocked);
  EXPECT_EQ(ErrorOf(b.Call(vxi11::kDeviceLock, LockArgs(lb, 0, 0))), vxi11::kDeviceLocked);
  std::uint32_t xid =
      b.Send(vxi11::kCoreProgram, vxi11::kDeviceWrite,
             WriteArgs(lb, "FREQ 4 GHZ", vxi11::kFlagEnd | vxi11::kFlagWaitLock, 2000));
  ASSERT_TRUE(vxi11test::Pump([&] { return server_->WaitingCalls() == 1; }));
  AdvanceVirtualClock(2.5);
  server_->CheckDeadlines();
  EXPECT_EQ(ErrorOf(b.Await(xid)), vxi11::kDeviceLocked);
  EXPECT_EQ(board().SpiLog().size(), frames);
  EXPECT_EQ(Query(a, la, "FREQ?"), "2000000000\n");
  EXPECT_EQ(ErrorOf(b.Call(vxi11::kDeviceUnlock, LinkArg(lb))), vxi11::kNoLockHeld);
  // A write that waits goes once the holder unlocks.
  xid = b.Send(vxi11::kCoreProgram, vxi11::kDeviceWrite,
               WriteArgs(lb, "FREQ 5 GHZ;*OPC?", vxi11::kFlagEnd | vxi11::kFlagWaitLock, 60000));
  std::string record;
  ASSERT_TRUE(vxi11test::Pump([&] { return server_->WaitingCalls() == 1; }));
  EXPECT_FALSE(b.Ready(&record));
  EXPECT_EQ(ErrorOf(a.Call(vxi11::kDeviceUnlock, LinkArg(la))), 0);
  EXPECT_EQ(ErrorOf(b.Await(xid)), 0);
  EXPECT_EQ(ReadAll(b, lb, 100), "1\n");
  EXPECT_EQ(Query(a, la, "FREQ?"), "5000000000\n");
  // A lock dies with its link.
  ASSERT_EQ(ErrorOf(b.Call(vxi11::kDeviceLock, LockArgs(lb, 0, 0))), 0);
  EXPECT_EQ(ErrorOf(b.Call(vxi11::kDestroyLink, LinkArg(lb))), 0);
  EXPECT_EQ(ErrorOf(a.Call(vxi11::kDeviceLock, LockArgs(la, 0, 0))), 0);
}

TEST_F(Vxi11Test, AbortEndsTheCallThatWaits) {
  Client& c = Connect();
  const std::int32_t lid = Link(c);
  const std::uint32_t xid =
      c.Send(vxi11::kCoreProgram, vxi11::kDeviceRead, ReadArgs(lid, 100, 600000));
  Client& abort = Connect(server_->AbortPort());
  EXPECT_EQ(ErrorOf(abort.Call(vxi11::kDeviceAbort, LinkArg(lid), nullptr, vxi11::kAbortProgram)),
            0);
  EXPECT_EQ(DecodeRead(c.Await(xid)).error, vxi11::kAborted);
  EXPECT_EQ(
      ErrorOf(abort.Call(vxi11::kDeviceAbort, LinkArg(lid + 100), nullptr, vxi11::kAbortProgram)),
      vxi11::kInvalidLink);
  EXPECT_EQ(Query(c, lid, "*OPT?"), "0\n");  // the link lives on
}

TEST_F(Vxi11Test, ServiceRequestGoesOutWhenTheSummaryBitRises) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
  Client& c = Connect();
  const std::int32_t lid = Link(c);
  vxi11::XdrWriter chan;
  chan.U32(INADDR_LOOPBACK).U32(ntohs(at.sin_port)).U32(vxi11::kInterruptProgram).U32(1).I32(0);
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kCreateIntrChan, chan.Bytes())), 0);
  EXPECT_EQ(ErrorOf(c.Call(vxi11::kCreateIntrChan, chan.Bytes())),
            vxi11::kChannelAlreadyEstablished);
  vxi11::XdrWriter enable;
  enable.I32(lid).U32(1).Opaque("handle-7");
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceEnableSrq, enable.Bytes())), 0);
  const int intr = accept(listener, nullptr, nullptr);
  ASSERT_GE(intr, 0);
  Query(c, lid, "*CLS;*SRE 32;*ESE 32;*OPC?");  // an event status summary asks for service
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, "NO:SUCH"))), 0);
  vxi11::RecordReader reader(4096);
  std::string record;
  ASSERT_TRUE(vxi11test::Pump([&] {
    char buffer[512];
    const ssize_t n = recv(intr, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) reader.Feed(buffer, static_cast<std::size_t>(n));
    return reader.Next(&record) == 1;
  }));
  vxi11::Call call;
  ASSERT_EQ(vxi11::ParseCall(record, &call), vxi11::CallCheck::kCall);
  EXPECT_EQ(call.program, vxi11::kInterruptProgram);
  EXPECT_EQ(call.procedure, vxi11::kDeviceIntrSrq);
  vxi11::XdrReader in(call.arguments);
  std::string handle;
  ASSERT_TRUE(in.Opaque(&handle, 40));
  EXPECT_EQ(handle, "handle-7");
  // The channel goes back to the client's own address only.
  Client& d = Connect();
  vxi11::XdrWriter elsewhere;
  elsewhere.U32(0x0A000001).U32(ntohs(at.sin_port)).U32(vxi11::kInterruptProgram).U32(1).I32(0);
  EXPECT_EQ(ErrorOf(d.Call(vxi11::kCreateIntrChan, elsewhere.Bytes())), vxi11::kInvalidAddress);
  EXPECT_EQ(ErrorOf(c.Call(vxi11::kDestroyIntrChan, "")), 0);
  close(intr);
  close(listener);
}

TEST_F(Vxi11Test, LinksCountAndIdleOnesAreDestroyed) {
  std::vector<std::int32_t> lids;
  for (int k = 0; k < vxi11::Server::kMaxLinks; ++k) lids.push_back(Link(Connect()));
  for (std::int32_t lid : lids) EXPECT_GT(lid, 0);
  Client& extra = Connect();
  EXPECT_EQ(Link(extra), -vxi11::kOutOfResources);
  server_->SetIdleSeconds(60);
  AdvanceVirtualClock(30);
  EXPECT_EQ(Query(*clients_[0], lids[0], "*OPT?"), "0\n");  // used: stays
  AdvanceVirtualClock(31);
  server_->CheckDeadlines();
  EXPECT_EQ(server_->LinkCount(), 1);
  // Their connections, left without a link and idle too, are closed.
  EXPECT_TRUE(clients_[1]->ClosedByServer());
  EXPECT_EQ(Query(*clients_[0], lids[0], "*OPT?"), "0\n");
  EXPECT_GT(Link(extra), 0);
}

// Clients whose create_link was refused and that keep their sockets open (pyvisa-py keeps a
// failed resource's connection until it is collected; a retry loop makes one a try) take every
// connection; once they have been silent for the place grace, a new client takes one of their
// places and links.
TEST_F(Vxi11Test, ConnectionsWithoutALinkGiveTheirPlacesToNewOnes) {
  std::vector<Client*> refused;
  for (int k = 0; k < vxi11::Server::kMaxConnections; ++k) {
    refused.push_back(&Connect());
    EXPECT_EQ(Link(*refused.back(), "SN9999"), -vxi11::kDeviceNotAccessible);
  }
  Client& early = Connect();  // within the grace: turned away
  EXPECT_TRUE(early.ClosedByServer());
  AdvanceVirtualClock(vxi11::Server::kPlaceGraceSeconds);
  Client& late = Connect();
  const std::int32_t lid = Link(late);
  ASSERT_GT(lid, 0);
  EXPECT_EQ(Query(late, lid, "*IDN?"), identity_ + "\n");
  int closed = 0;
  for (Client* c : refused) closed += c->ClosedByServer() ? 1 : 0;
  EXPECT_EQ(closed, 1);  // one place, the longest silent, was given
}

TEST_F(Vxi11Test, TooLongLineIsRefusedWhole) {
  Client& c = Connect();
  const std::int32_t lid = Link(c);
  const std::string chunk(3000, ' ');
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, "FREQ 3 GHZ" + chunk, 0))), 0);
  ASSERT_EQ(ErrorOf(c.Call(vxi11::kDeviceWrite, WriteArgs(lid, chunk))), 0);
  EXPECT_EQ(Query(c, lid, "SYST:ERR?"), "-223,\"Too much data;line longer than 4096 bytes\"\n");
  EXPECT_NE(Query(c, lid, "FREQ?"), "3000000000\n");
}

// Malformed input on a fresh connection: an RPC error reply or a closed connection, nothing
// on the board, and the server serves the next client as before.
TEST_F(Vxi11Test, MalformedRpcGetsAnErrorReplyOrAClosedConnection) {
  auto mark = [](std::uint32_t value) {
    vxi11::XdrWriter w;
    w.U32(value);
    return w.Bytes();
  };
  auto call = [](std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                 const std::string& args) {
    return vxi11::Frame(vxi11::CallRecord(7, program, version, procedure, args));
  };
  const std::string goodHead = vxi11::CallRecord(7, vxi11::kCoreProgram, 1, vxi11::kCreateLink, "");
  std::string rpc3 = goodHead;
  rpc3[11] = 3;  // RPC version 3
  std::string bigCred = goodHead.substr(0, 24) + mark(1) + mark(10000) + std::string(10000, 'x');
  std::string replyType = goodHead;
  replyType[7] = 1;  // a reply, not a call
  vxi11::XdrWriter hugeName;
  hugeName.I32(1).U32(0).U32(0).U32(0xFFFFFFFF);
  struct Case {
    const char* name;
    std::string bytes;
    bool closes;              // else a reply with:
    bool accepted = true;     // MSG_ACCEPTED
    std::uint32_t stat = 0;   // its accept_stat (or reject_stat)
    std::int32_t error = -1;  // the result's error when the call succeeded; -1: not looked at
  };
  const std::vector<Case> cases = {
      {"wrong program", call(0x0607AE, 1, vxi11::kCreateLink, CreateLinkArgs("inst0")), false, true,
       vxi11::kProgUnavailable},
      {"abort program on the core port", call(vxi11::kAbortProgram, 1, 1, LinkArg(1)), false, true,
       vxi11::kProgUnavailable},
      {"wrong version", call(vxi11::kCoreProgram, 2, vxi11::kCreateLink, CreateLinkArgs("inst0")),
       false, true, vxi11::kProgMismatch},
      {"unknown procedure", call(vxi11::kCoreProgram, 1, 99, ""), false, true,
       vxi11::kProcUnavailable},
      {"docmd", call(vxi11::kCoreProgram, 1, vxi11::kDeviceDocmd, LinkArg(1)), false, true,
       vxi11::kSuccess, vxi11::kInvalidLink},
      {"RPC version 3", vxi11::Frame(rpc3), false, false, 0},
      {"credentials beyond their bound", vxi11::Frame(bigCred), false, false, 1},
      {"garbage XDR: a device name of 4 GB",
       call(vxi11::kCoreProgram, 1, vxi11::kCreateLink, hugeName.Bytes()), false, true,
       vxi11::kGarbageArgs},
      {"garbage XDR: a create_link cut short",
       call(vxi11::kCoreProgram, 1, vxi11::kCreateLink, CreateLinkArgs("inst0").substr(0, 10)),
       false, true, vxi11::kGarbageArgs},
      {"a link never created: write",
       call(vxi11::kCoreProgram, 1, vxi11::kDeviceWrite, WriteArgs(4242, "FREQ 3 GHZ")), false,
       true, vxi11::kSuccess, vxi11::kInvalidLink},
      {"a link never created: read",
       call(vxi11::kCoreProgram, 1, vxi11::kDeviceRead, ReadArgs(4242, 100)), false, true,
       vxi11::kSuccess, vxi11::kInvalidLink},
      {"a link never created: lock",
       call(vxi11::kCoreProgram, 1, vxi11::kDeviceLock, LockArgs(4242, 0, 0)), false, true,
       vxi11::kSuccess, vxi11::kInvalidLink},
      {"a link never created: destroy",
       call(vxi11::kCoreProgram, 1, vxi11::kDestroyLink, LinkArg(4242)), false, true,
       vxi11::kSuccess, vxi11::kInvalidLink},
      {"a record mark of 2 GB", mark(0xFFFFFFFF) + "FREQ 3 GHZ", true},
      {"fragments adding up beyond the bound",
       mark(12000) + std::string(12000, 'x') + mark(12000) + std::string(12000, 'x'), true},
      {"an empty record", mark(0x80000000), true},
      {"a reply instead of a call", vxi11::Frame(replyType), true},
      {"bytes that are no record mark", std::string("FREQ 3 GHZ\n"), true},
  };
  const std::size_t frames = board().SpiLog().size();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client& c = Connect();
    c.SendRaw(k.bytes);
    if (k.closes) {
      EXPECT_TRUE(c.ClosedByServer());
      continue;
    }
    std::string record;
    ASSERT_TRUE(c.Next(&record));
    vxi11test::Reply reply;
    ASSERT_TRUE(vxi11test::ParseReply(record, 7, &reply));
    EXPECT_EQ(reply.accepted, k.accepted);
    EXPECT_EQ(reply.stat, k.stat);
    if (k.error >= 0) {
      EXPECT_EQ(ErrorOf(reply.results), k.error);
    }
  }
  // A record cut short, the peer then gone: nothing waits for the rest.
  {
    Client& c = Connect();
    const std::string whole =
        call(vxi11::kCoreProgram, 1, vxi11::kCreateLink, CreateLinkArgs("inst0"));
    c.SendRaw(whole.substr(0, whole.size() - 5));
    for (int k = 0; k < 20; ++k) QCoreApplication::processEvents();
    c.Close();
  }
  ASSERT_TRUE(vxi11test::Pump([&] { return server_->LinkCount() == 0; }));
  EXPECT_EQ(board().SpiLog().size(), frames);
  Client& good = Connect();
  const std::int32_t lid = Link(good);
  ASSERT_GT(lid, 0);
  EXPECT_EQ(Query(good, lid, "*IDN?"), identity_ + "\n");
  EXPECT_NE(Query(good, lid, "FREQ?"), "3000000000\n");
}

}  // namespace
