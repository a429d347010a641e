// Loading the VXI-11 module, found only beside the running program (through /proc/self/exe,
// never the environment or the current folder), as the window module is.
#include "app/load_vxi11.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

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

std::string Vxi11ModulePath(const std::string& programDir, bool installed) {
  const std::filesystem::path dir(programDir);
  if (!installed) return (dir / "prbsgen-vxi11.so").string();
  return (dir.parent_path() / "lib/prbsgen/vxi11/prbsgen-vxi11.so").string();
}

std::unique_ptr<Vxi11Running> StartVxi11(const Vxi11Start& start, std::string* error) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *error = "cannot find the program's own folder: " + ec.message();
    return nullptr;
  }
  std::string path = Vxi11ModulePath(self.parent_path().string(), false);
  if (!std::filesystem::exists(path, ec)) path = Vxi11ModulePath(self.parent_path().string(), true);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *error = "cannot load the VXI-11 module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<const Vxi11Hooks* (*)()>(dlsym(module, kVxi11HooksSymbol));
  if (!entry) {
    *error = path + " is not prbsgen's VXI-11 module";
    return nullptr;
  }
  const Vxi11Hooks* hooks = entry();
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
