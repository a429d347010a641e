// The entry of the VXI-11 module (prbsgen-vxi11.so): what the program calls once it has
// loaded it for --vxi11. Plain types only cross, so the program needs none of libtirpc.
#pragma once

#include <string>

struct Vxi11Start {
  std::string listen;     // ADDR[:PORT] as --vxi11=... gave it; empty: 127.0.0.1, port 0
  int idleSeconds = 600;  // a link unused this long is destroyed; 0: never
  std::string serial;     // --serial, the board's serial before the board is up
  std::string peersName;  // the rendezvous of the host's instances; empty: the default
};

struct Vxi11Hooks {
  // Listens, joins the host's other instances and registers with the portmapper when this
  // instance leads; says so on standard error. Null, with *error set, when it cannot listen.
  void* (*start)(const Vxi11Start& start, std::string* error);
  // Removes the registration (when held) and closes every link and connection.
  void (*stop)(void* running);
  // The core channel's port.
  int (*port)(void* running);
};

inline constexpr const char* kVxi11HooksSymbol = "prbsgen_vxi11_hooks";
extern "C" const Vxi11Hooks* prbsgen_vxi11_hooks();
