// The entry of the mDNS module (prbsgen-mdns.so, with libavahi-client): what the program calls
// once it has loaded it for --mdns. Plain types only cross, so the program needs none of Avahi.
#pragma once

#include <string>

struct MdnsHooks {
  // Starts announcing MdnsAnnounced() (remote/mdns.h) and follows its changes. Never fails for
  // want of a daemon: it says so once and announces when one appears.
  void* (*start)(std::string* error);
  // Withdraws the services and lets the daemon go.
  void (*stop)(void* running);
};

inline constexpr const char* kMdnsHooksSymbol = "prbsgen_mdns_hooks";
extern "C" const MdnsHooks* prbsgen_mdns_hooks();
