// Where the remote-control port listens: --scpi[=ADDR[:PORT]] read strictly, so that no short
// form opens the port somewhere the operator did not mean.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QString>
#include <QTcpSocket>

#include "remote/server.h"

namespace {

TEST(ScpiListen, AddressesAreTakenOnlyInFull) {
  struct Case {
    const char* spec;
    const char* address;  // nullptr: refused
    quint16 port;
    const char* error;  // part of the message when refused
  };
  const Case cases[] = {
      {"", "127.0.0.1", 5025, ""},
      {":6000", "127.0.0.1", 6000, ""},
      {"0.0.0.0:5025", "0.0.0.0", 5025, ""},
      {"192.168.1.20", "192.168.1.20", 5025, ""},
      {"[::1]:7000", "::1", 7000, ""},
      {"::1", "::1", 5025, ""},
      {"[0:0:0:0:0:0:0:1]", "::1", 5025, ""},
      {"[::]:5025", "::", 5025, ""},
      {"0", nullptr, 0, "not an IP address: 0"},
      {"127.1", nullptr, 0, "not an IP address: 127.1"},
      {"5025", nullptr, 0, "a port alone is written :5025"},
      {"0:5025", nullptr, 0, "not an IP address: 0"},
      {"localhost", nullptr, 0, "not an IP address: localhost"},
      {"0x7f.0.0.1", nullptr, 0, "not an IP address: 0x7f.0.0.1"},
      {"127.0.0.1.", nullptr, 0, "not an IP address: 127.0.0.1."},
      {"[::1", nullptr, 0, "unterminated ["},
      {"[::1]5025", nullptr, 0, "':' expected after ]"},
      {"127.0.0.1:70000", nullptr, 0, "not a port number: 70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    scpi::IpAddress address;
    quint16 port = 0;
    QString error;
    const bool ok = scpi::ParseListenAddress(QString(c.spec), &address, &port, &error);
    EXPECT_EQ(ok, c.address != nullptr) << error.toStdString();
    if (c.address != nullptr) {
      EXPECT_EQ(address.Text(), c.address);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
    }
  }
}

// A port that cannot be had is refused with the system's reason, and the server stays usable.
TEST(ScpiListen, APortAlreadyTakenIsRefusedWithTheReason) {
  scpi::Server first, second;
  QString error;
  ASSERT_TRUE(first.Listen(scpi::IpAddress(), 0, &error)) << error.toStdString();
  ASSERT_NE(first.Port(), 0);
  EXPECT_FALSE(second.Listen(scpi::IpAddress(), first.Port(), &error));
  EXPECT_EQ(error.toStdString(), "Address already in use");
  EXPECT_EQ(second.Port(), 0);
  EXPECT_TRUE(second.Listen(scpi::IpAddress(), 0, &error)) << error.toStdString();
  EXPECT_NE(second.Port(), first.Port());
}

// Peers are named in the log as ADDRESS:PORT, an IPv6 address in brackets.
TEST(ScpiListen, PeersAreNamedWithTheirPort) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(40000);
  v4.sin_addr.s_addr = htonl(0xC0A80114);  // 192.168.1.20
  EXPECT_EQ(scpi::PeerText(reinterpret_cast<const sockaddr*>(&v4)), "192.168.1.20:40000");
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(5025);
  v6.sin6_addr = in6addr_loopback;
  EXPECT_EQ(scpi::PeerText(reinterpret_cast<const sockaddr*>(&v6)), "[::1]:5025");
  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_EQ(scpi::PeerText(&other), "?");
}

// The accepted end of the connection whose peer is the given local port, or -1.
int AcceptedSocketOf(quint16 peerPort) {
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (peer.ss_family == AF_INET &&
        ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) == peerPort) {
      return fd;
    }
  }
  return -1;
}

// The server speaks only when asked, so only TCP keepalive can find a client that vanished
// without closing; every accepted connection has it on. Its answers leave at once rather than
// wait to be joined with more (Nagle's algorithm off).
TEST(ScpiListen, AcceptedClientsAreProbedWhenSilent) {
  scpi::Server server;
  QString error;
  ASSERT_TRUE(server.Listen(scpi::IpAddress(), 0, &error)) << error.toStdString();
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, server.Port());
  ASSERT_TRUE(client.waitForConnected(10000));
  for (int i = 0; i < 100000 && server.ClientCount() == 0; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_EQ(server.ClientCount(), 1);
  const int fd = AcceptedSocketOf(client.localPort());
  ASSERT_GE(fd, 0);
  int on = 0, idle = 0, probes = 0, nodelay = 0;
  socklen_t size = sizeof on;
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
  size = sizeof idle;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size), 0);
  size = sizeof probes;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, &size), 0);
  size = sizeof nodelay;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_EQ(on, 1);
  EXPECT_NE(nodelay, 0);
  EXPECT_EQ(idle, 60);
  EXPECT_EQ(probes, 6);
}

// The first client after the program's start sees the power-on event; later ones do not.
TEST(ScpiListen, PowerOnIsReportedOncePerStart) {
  scpi::ResetDispatcher();
  scpi::Server server;
  QString error;
  ASSERT_TRUE(server.Listen(scpi::IpAddress(), 0, &error)) << error.toStdString();
  auto ask = [](QTcpSocket& client, const char* line) {
    client.write(line);
    for (int i = 0; i < 100000 && !client.canReadLine(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return client.readLine().trimmed().toStdString();
  };
  QTcpSocket first, second;
  first.connectToHost(QHostAddress::LocalHost, server.Port());
  ASSERT_TRUE(first.waitForConnected(10000));
  EXPECT_EQ(ask(first, "*ESR?\n"), std::to_string(scpi::kEsrPowerOn));
  EXPECT_EQ(ask(first, "*ESR?\n"), "0");
  second.connectToHost(QHostAddress::LocalHost, server.Port());
  ASSERT_TRUE(second.waitForConnected(10000));
  EXPECT_EQ(ask(second, "*ESR?\n"), "0");
}

}  // namespace
