// Loading the mDNS module (prbsgen-mdns.so, with libavahi-client and libdbus) for --mdns only,
// as the window module is loaded only for a window: a start without --mdns loads neither it
// nor Avahi's libraries.
#pragma once

#include <memory>
#include <string>

class MdnsRunning {
 public:
  MdnsRunning(void (*stop)(void*), void* running) : stop_(stop), running_(running) {}
  ~MdnsRunning() { stop_(running_); }  // the services are withdrawn
  MdnsRunning(const MdnsRunning&) = delete;
  MdnsRunning& operator=(const MdnsRunning&) = delete;

 private:
  void (*stop_)(void*);
  void* running_;
};

// Loads the module and starts announcing; null, with *error set, when it cannot be loaded.
std::unique_ptr<MdnsRunning> StartMdns(std::string* error);
// The remote-control port, as --scpi=ADDR:PORT gave its address, is announced on this port.
void AnnounceRemoteControl(const std::string& listenSpec, int port);
