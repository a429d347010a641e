// The remote-control interfaces that run, as the composition root started them: what the
// identification page and the LXI identification document list, each with its VISA resource
// string. Filled at start-up on the user-interface thread, read there.
#pragma once

#include <string>
#include <vector>

namespace scpi {

struct InterfaceEntry {
  std::string name;     // "socket", "vxi11", "http"
  std::string address;  // as listened on ("127.0.0.1", "::", "0.0.0.0")
  unsigned port = 0;
  std::string visa;  // "TCPIP0::127.0.0.1::5025::SOCKET"; empty for an interface without one
};

void RegisterInterface(InterfaceEntry entry);
const std::vector<InterfaceEntry>& Interfaces();
void ClearInterfaces();

// The host part of a VISA string for an interface listening on address: the address itself,
// or the machine's host name for an address that means every interface (0.0.0.0, ::).
std::string VisaHost(const std::string& address);
// "TCPIP0::HOST::PORT::SOCKET", the raw socket's resource string.
std::string SocketVisa(const std::string& address, unsigned port);

}  // namespace scpi
