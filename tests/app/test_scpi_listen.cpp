// Where the remote-control port listens: --scpi[=ADDR[:PORT]] read strictly, so that no short
// form opens the port somewhere the operator did not mean.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QString>

#include "app/scpi_server.h"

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
      {"0", nullptr, 0, "not an IP address: 0"},
      {"127.1", nullptr, 0, "not an IP address: 127.1"},
      {"5025", nullptr, 0, "a port alone is written :5025"},
      {"0:5025", nullptr, 0, "not an IP address: 0"},
      {"localhost", nullptr, 0, "not an IP address: localhost"},
      {"127.0.0.1:70000", nullptr, 0, "not a port number: 70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    QHostAddress address;
    quint16 port = 0;
    QString error;
    const bool ok = scpi::ParseListenAddress(QString(c.spec), &address, &port, &error);
    EXPECT_EQ(ok, c.address != nullptr) << error.toStdString();
    if (c.address != nullptr) {
      EXPECT_EQ(address, QHostAddress(QString(c.address)));
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
    }
  }
}

}  // namespace
