// Loading the mDNS module, found only beside the running program (through /proc/self/exe,
// never the environment or the current folder), as the window module is.
#include "app/load_mdns.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "remote/mdns.h"
#include "remote/mdns/module.h"
#include "remote/server.h"

std::string MdnsModulePath(const std::string& programDir, bool installed) {
  const std::filesystem::path dir(programDir);
  if (!installed) return (dir / "prbsgen-mdns.so").string();
  return (dir.parent_path() / "lib/prbsgen/mdns/prbsgen-mdns.so").string();
}

std::unique_ptr<MdnsRunning> StartMdns(std::string* error) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *error = "cannot find the program's own folder: " + ec.message();
    return nullptr;
  }
  std::string path = MdnsModulePath(self.parent_path().string(), false);
  if (!std::filesystem::exists(path, ec)) path = MdnsModulePath(self.parent_path().string(), true);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *error = "cannot load the mDNS module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<const MdnsHooks* (*)()>(dlsym(module, kMdnsHooksSymbol));
  if (!entry) {
    *error = path + " is not prbsgen's mDNS module";
    return nullptr;
  }
  const MdnsHooks* hooks = entry();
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
