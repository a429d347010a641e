// Loading the VXI-11 module (prbsgen-vxi11.so, with libtirpc) for --vxi11 only, as the window
// module is loaded only for a window: a start without --vxi11 loads neither it nor libtirpc.
#pragma once

#include <memory>
#include <string>

struct Vxi11Start;

// The running server; it is also announced over mDNS (_vxi-11._tcp) while --mdns runs.
class Vxi11Running {
 public:
  Vxi11Running(void (*stop)(void*), void* running, std::string address);
  ~Vxi11Running();  // withdraws the announcement, unregisters and closes every link
  Vxi11Running(const Vxi11Running&) = delete;
  Vxi11Running& operator=(const Vxi11Running&) = delete;

 private:
  void (*stop_)(void*);
  void* running_;
  std::string address_;
};

// Loads the module and starts the server; null, with *error set, when either fails.
std::unique_ptr<Vxi11Running> StartVxi11(const Vxi11Start& start, std::string* error);
