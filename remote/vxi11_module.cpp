// The VXI-11 module's entry: the server, its place among the host's instances, and the
// portmapper registration the leading instance holds (and keeps: a portmapper that starts
// later, or restarts and forgets, is given it again within a few seconds).
#include "remote/vxi11_module.h"

#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/log.h"
#include "remote/server.h"
#include "remote/tree.h"
#include "remote/vxi11_peers.h"
#include "remote/vxi11_portmap.h"
#include "remote/vxi11_server.h"

namespace {

// Runs one VXI-11 server behind three plain hooks: StartService builds a Service, whose address
// travels through the program as a void*, and StopService deletes it. Start opens the server
// before anything else, since the port it obtains is what gets registered, and then joins the
// host's other instances. KeepRegistration is reached from Peers when this instance takes the lead
// and from a timer every 2 s; it does nothing while another instance leads.
constexpr int kRegistrationCheckMs = 2000;

// The serial number as *IDN? shows it; before a board is up, the one --serial names.
std::string SerialNow(const std::string& fallback) {
  // Takes the text between the second and third commas: "Maker,Model,123,1.0" has commas at 5, 11
  // and 15, so substr(12, 3) gives "123". With fewer than three commas the serial counts as "0",
  // which the fallback replaces unless it is empty.
  const std::string id = scpi::Identity();
  const std::size_t a = id.find(',');
  const std::size_t b = a == std::string::npos ? a : id.find(',', a + 1);
  const std::size_t c = b == std::string::npos ? b : id.find(',', b + 1);
  std::string serial = c == std::string::npos ? "0" : id.substr(b + 1, c - b - 1);
  if (serial == "0" && !fallback.empty()) serial = fallback;
  return serial;
}

class Service {
 public:
  bool Start(const Vxi11Start& start, std::string* error) {
    scpi::IpAddress address;
    quint16 port = 0;
    QString why;
    const QString listen = QString::fromStdString(start.listen);
    if (!scpi::ParseListenAddress(listen, &address, &port, &why)) {
      *error = "--vxi11: " + why.toStdString();
      return false;
    }
    // The portmapper tells clients the port: without one named, the system picks it.
    const bool portGiven = listen.startsWith('[') ? listen.contains("]:") : listen.contains(':');
    // "[::1]:5000" contains "]:" and keeps its port; "[::1]" has colons only inside the brackets,
    // so it gets port 0.
    if (!portGiven) port = 0;
    server_.SetIdleSeconds(start.idleSeconds);
    // Copied because the lambdas below outlive the start reference.
    const std::string fallback = start.serial;
    server_.SetSerialSource([fallback] { return SerialNow(fallback); });
    if (!server_.Listen(address, port, &why)) {
      *error = "VXI-11 cannot listen on " + address.Text() + ":" + std::to_string(port) + ": " +
               why.toStdString();
      return false;
    }
    const std::string shown = address.ipv6() ? "[" + address.Text() + "]" : address.Text();
    std::fprintf(stderr, "prbsgen: VXI-11 listening on %s:%u (abort channel %u)\n", shown.c_str(),
                 server_.Port(), server_.AbortPort());
    std::fflush(stderr);
    peers_ = std::make_unique<vxi11::Peers>(
        start.peersName.empty() ? vxi11::DefaultPeersName() : start.peersName, &server_,
        [fallback] { return SerialNow(fallback); }, [this] { KeepRegistration(true); });
    server_.SetHandOff([this](const std::string& device, int fd, const std::string& bytes) {
      return peers_->HandOff(device, fd, bytes);
    });
    // Started only once peers_ is assigned: taking the lead calls KeepRegistration(true) from
    // inside this call, and that returns at once while peers_ is null.
    peers_->Start();
    QObject::connect(&check_, &QTimer::timeout, [this] { KeepRegistration(false); });
    check_.start(kRegistrationCheckMs);
    return true;
  }

  int Port() const { return server_.Port(); }

  ~Service() {
    check_.stop();
    // Comes before peers_.reset(), which gives up the leader's name: a follower that takes over
    // then finds the old entry already gone. peers_ is null here when Start failed early.
    if (peers_ && peers_->Leader() && registered_) vxi11::Unregister(server_.Port());
    peers_.reset();
  }

 private:
  void KeepRegistration(bool justLeading) {
    if (!peers_ || !peers_->Leader()) return;
    if (!vxi11::PortmapperPresent()) {
      if (!toldMissing_) {
        std::fprintf(stderr,
                     "prbsgen: VXI-11: no portmapper (rpcbind) runs on this host; clients "
                     "must be given port %u; running on\n",
                     server_.Port());
        toldMissing_ = true;
      }
      registered_ = false;
      return;
    }
    // Asking for the port on each tick is what notices a portmapper that restarted and forgot the
    // entry.
    if (!justLeading && registered_ && vxi11::RegisteredPort() == server_.Port()) return;
    std::string why;
    if (vxi11::Register(server_.Port(), &why)) {
      if (!registered_) {
        std::fprintf(stderr, "prbsgen: VXI-11 registered with the portmapper (port %u)\n",
                     server_.Port());
      }
      registered_ = true;
      toldMissing_ = false;
      toldRefused_ = false;
    } else if (!toldRefused_) {
      std::fprintf(stderr, "prbsgen: VXI-11 not registered: %s\n", why.c_str());
      toldRefused_ = true;
      registered_ = false;
    }
    std::fflush(stderr);
  }

  vxi11::Server server_;
  std::unique_ptr<vxi11::Peers> peers_;
  QTimer check_;
  bool registered_ = false;
  bool toldMissing_ = false;
  bool toldRefused_ = false;
};

void* StartService(const Vxi11Start& start, std::string* error) {
  auto service = std::make_unique<Service>();
  if (!service->Start(start, error)) return nullptr;
  // From here the caller owns the Service and must hand the pointer back to StopService once.
  return service.release();
}

void StopService(void* running) {
  delete static_cast<Service*>(running);
}

int PortOf(void* running) {
  return static_cast<Service*>(running)->Port();
}

constexpr Vxi11Hooks kHooks = {StartService, StopService, PortOf};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Vxi11Hooks* prbsgen_vxi11_hooks() {
  return &kHooks;
}
