// Loading the mDNS module, found only beside the running program (through /proc/self/exe,
// never the environment or the current folder), as the window module is.
#include "app/load_mdns.h"

#include "app/program_module.h"
#include "remote/mdns.h"
#include "remote/mdns/module.h"
#include "remote/server.h"

std::unique_ptr<MdnsRunning> StartMdns(std::string* error) {
  const MdnsHooks* hooks = LoadProgramModule<MdnsHooks>(
      "mDNS", "prbsgen-mdns.so", "lib/prbsgen/mdns", kMdnsHooksSymbol, error);
  if (!hooks) return nullptr;
  void* running = hooks->start(error);
  if (!running) return nullptr;
  return std::make_unique<MdnsRunning>(hooks->stop, running);  // the module stays loaded
}

void AnnounceRemoteControl(const std::string& listenSpec, int port) {
  scpi::IpAddress address;
  quint16 given = 0;
  QString why;
  // The server listens already, so the address parsed once; a failure leaves 127.0.0.1.
  scpi::ParseListenAddress(QString::fromStdString(listenSpec), &address, &given, &why);
  SetMdnsService(MdnsService::kScpiRaw, address.Text(), port);
}
