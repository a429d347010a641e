// What the program announces over mDNS/DNS-SD (--mdns): the LAN interfaces that run, with the
// address and port each listens on, and the instrument as *IDN? names it. The composition root
// fills it; the announcer (the mDNS module, loaded only with --mdns) follows it. Without the
// module nothing here reaches the network.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class MdnsService { kScpiRaw, kVxi11, kLxi, kHttp };

// The DNS-SD service type of an interface ("_scpi-raw._tcp").
const char* MdnsServiceType(MdnsService kind);

struct MdnsAnnouncement {
  struct Service {
    MdnsService kind;
    std::string address;  // numeric, as listened on ("0.0.0.0", "10.0.0.5", "::")
    int port = 0;
    bool operator==(const Service&) const = default;
  };
  // The four fields of *IDN?, exactly as it answers them.
  std::string manufacturer, model, serial, firmware;
  std::vector<Service> services;  // in the order of MdnsService, each at most once

  std::string InstanceName() const { return model + " " + serial; }  // "ZORV20-C SN0031"
  bool operator==(const MdnsAnnouncement&) const = default;
};

// An interface now listens on address:port (port 0: it stopped and is withdrawn).
void SetMdnsService(MdnsService kind, const std::string& address, int port);
// Reads *IDN? again; the announcement follows when it changed (a board came, went or was
// swapped). The supervisor calls it after each look for the board.
void NoteMdnsIdentity();
// The announcement as it stands.
const MdnsAnnouncement& MdnsAnnounced();
// Called after each change of the announcement (the announcer; empty: nobody listens).
void SetMdnsListener(std::function<void()> changed);
// Splits an *IDN? answer into the announcement's four fields; false when it has not four.
bool SplitIdentity(const std::string& idn, MdnsAnnouncement* into);
// Back to nothing announced and no listener (tests call it between cases).
void ResetMdnsAnnouncement();
