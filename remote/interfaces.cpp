#include "remote/interfaces.h"

#include <unistd.h>

#include <climits>

namespace scpi {
namespace {
std::vector<InterfaceEntry> gInterfaces;
}  // namespace

void RegisterInterface(InterfaceEntry entry) {
  for (InterfaceEntry& e : gInterfaces) {
    if (e.name == entry.name) {
      e = std::move(entry);
      return;
    }
  }
  gInterfaces.push_back(std::move(entry));
}

const std::vector<InterfaceEntry>& Interfaces() {
  return gInterfaces;
}

void ClearInterfaces() {
  gInterfaces.clear();
}

std::string VisaHost(const std::string& address) {
  if (address != "0.0.0.0" && address != "::") {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
  }
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::string SocketVisa(const std::string& address, unsigned port) {
  return "TCPIP0::" + VisaHost(address) + "::" + std::to_string(port) + "::SOCKET";
}

}  // namespace scpi
