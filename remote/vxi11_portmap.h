// The VXI-11 core channel's registration with the host's portmapper (rpcbind): set and unset
// through libtirpc's portmapper client, looked up with a datagram of our own and a bounded wait.
#pragma once

#include <cstdint>
#include <string>

namespace vxi11 {

// Whether a portmapper runs on this host: its local socket takes a connection. Asked first, so
// that a host without one costs no RPC time-out.
bool PortmapperPresent();
// The port the portmapper gives for the core channel over TCP; 0: none, or no answer within
// 0.2 s.
std::uint16_t RegisteredPort();
// Registers port for the core channel over TCP. A registration left by a run that ended
// without removing it (its port takes no connection any more) is replaced; a live one of
// another server is kept, and false returned with *why.
bool Register(std::uint16_t port, std::string* why);
// Removes the registration when it is port's.
void Unregister(std::uint16_t port);

}  // namespace vxi11
