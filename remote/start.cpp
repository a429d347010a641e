// Starting the remote-control port. The default address is the loopback one: a port beyond
// this machine is opened only when the operator names its address.
#include "remote/start.h"

#include <cstdio>

#include "remote/interfaces.h"

std::unique_ptr<scpi::Server> StartRemoteControl(const std::string& spec, int idleSeconds,
                                                 std::string* error) {
  scpi::IpAddress address;
  quint16 port = 0;
  QString why;
  if (!scpi::ParseListenAddress(QString::fromStdString(spec), &address, &port, &why)) {
    *error = "--scpi: " + why.toStdString();
    return nullptr;
  }
  auto server = std::make_unique<scpi::Server>();
  server->SetIdleSeconds(idleSeconds);
  if (!server->Listen(address, port, &why)) {
    *error = "remote control cannot listen on " + address.Text() + ":" + std::to_string(port) +
             ": " + why.toStdString();
    return nullptr;
  }
  const std::string shown = address.ipv6() ? "[" + address.Text() + "]" : address.Text();
  std::fprintf(stderr, "prbsgen: remote control listening on %s:%u\n", shown.c_str(),
               server->Port());
  std::fflush(stderr);
  scpi::RegisterInterface(
      {"socket", address.Text(), server->Port(), scpi::SocketVisa(address.Text(), server->Port())});
  return server;
}
