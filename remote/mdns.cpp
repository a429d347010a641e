// The announcement's one home: the composition root sets the interfaces, the supervisor's looks
// refresh the identity, and the announcer is told of each change.
#include "remote/mdns.h"

#include <algorithm>
#include <utility>

#include "remote/tree.h"

namespace {

MdnsAnnouncement gAnnounced;
std::function<void()> gListener;

void Changed() {
  if (gListener) gListener();
}

}  // namespace

const char* MdnsServiceType(MdnsService kind) {
  switch (kind) {
    case MdnsService::kScpiRaw:
      return "_scpi-raw._tcp";
    case MdnsService::kVxi11:
      return "_vxi-11._tcp";
    case MdnsService::kLxi:
      return "_lxi._tcp";
    case MdnsService::kHttp:
      return "_http._tcp";
  }
  return "";
}

bool SplitIdentity(const std::string& idn, MdnsAnnouncement* into) {
  std::string fields[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = idn.find(',', start);
    if ((i < 3) == (comma == std::string::npos)) return false;  // fewer or more than four
    fields[i] = idn.substr(start, i < 3 ? comma - start : std::string::npos);
    start = comma + 1;
  }
  into->manufacturer = std::move(fields[0]);
  into->model = std::move(fields[1]);
  into->serial = std::move(fields[2]);
  into->firmware = std::move(fields[3]);
  return true;
}

void SetMdnsService(MdnsService kind, const std::string& address, int port) {
  auto& list = gAnnounced.services;
  const auto at =
      std::find_if(list.begin(), list.end(), [kind](const auto& s) { return s.kind == kind; });
  if (port <= 0 || port > 65535) {
    if (at == list.end()) return;
    list.erase(at);
  } else if (at != list.end()) {
    if (at->address == address && at->port == port) return;
    at->address = address;
    at->port = port;
  } else {
    list.push_back({kind, address, port});
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
  }
  Changed();
}

void NoteMdnsIdentity() {
  MdnsAnnouncement now = gAnnounced;
  if (!SplitIdentity(scpi::Identity(), &now) || now == gAnnounced) return;
  gAnnounced = std::move(now);
  Changed();
}

const MdnsAnnouncement& MdnsAnnounced() {
  return gAnnounced;
}

void SetMdnsListener(std::function<void()> changed) {
  gListener = std::move(changed);
}

void ResetMdnsAnnouncement() {
  gAnnounced = MdnsAnnouncement{};
  gListener = nullptr;
}
