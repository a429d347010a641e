// Loading the VXI-11 module, found only beside the running program (through /proc/self/exe,
// never the environment or the current folder), as the window module is.
#include "app/load_vxi11.h"

#include "app/program_module.h"
#include "remote/interfaces.h"
#include "remote/mdns.h"
#include "remote/server.h"
#include "remote/vxi11_module.h"

Vxi11Running::Vxi11Running(void (*stop)(void*), void* running, std::string address)
    : stop_(stop), running_(running), address_(std::move(address)) {}

Vxi11Running::~Vxi11Running() {
  SetMdnsService(MdnsService::kVxi11, address_, 0);
  stop_(running_);
}

std::unique_ptr<Vxi11Running> StartVxi11(const Vxi11Start& start, std::string* error) {
  const Vxi11Hooks* hooks = LoadProgramModule<Vxi11Hooks>(
      "VXI-11", "prbsgen-vxi11.so", "lib/prbsgen/vxi11", kVxi11HooksSymbol, error);
  if (!hooks) return nullptr;
  void* running = hooks->start(start, error);
  if (!running) return nullptr;
  // The server listens already, so the address parsed: the one announced with its port.
  scpi::IpAddress address;
  quint16 given = 0;
  QString why;
  scpi::ParseListenAddress(QString::fromStdString(start.listen), &address, &given, &why);
  SetMdnsService(MdnsService::kVxi11, address.Text(), hooks->port(running));
  // The web page's identification lists it with the resource string VISA opens it by.
  scpi::RegisterInterface({"vxi11", address.Text(), static_cast<unsigned>(hooks->port(running)),
                           "TCPIP0::" + scpi::VisaHost(address.Text()) + "::inst0::INSTR"});
  // The module stays loaded for the program's life.
  return std::make_unique<Vxi11Running>(hooks->stop, running, address.Text());
}
