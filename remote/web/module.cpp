// The web module's entry points: the port started from the command line's --http and
// --http-password-file, and closed at the end.
#include <cstdio>
#include <memory>

#include "remote/interfaces.h"
#include "remote/web/http_server.h"
#include "remote/web/web.h"

namespace web {
namespace {

// Owns the running server: empty until Start has succeeded, and destroyed by Stop.
std::unique_ptr<HttpServer> gServer;

bool Start(const std::string& spec, const std::string& passwordFile, std::string* error) {
  scpi::IpAddress address;
  std::uint16_t port = 0;
  Policy policy;
  std::string why;
  if (!ParseWebAddress(spec, &address, &port, &policy.loopback, &why)) {
    *error = "--http: " + why;
    return false;
  }
  // Without a password file policy.password stays empty, which makes a port beyond loopback
  // read-only. A file that cannot be used fails the start, with *error already set by
  // ReadPasswordFile.
  if (!passwordFile.empty()) {
    policy.password = ReadPasswordFile(passwordFile, error);
    if (!policy.password) return false;
  }
  auto server = std::make_unique<HttpServer>();
  std::string reason;
  if (!server->Listen(address, port, policy, &reason)) {
    *error = "the web page cannot listen on " + address.Text() + ":" + std::to_string(port) + ": " +
             reason;
    return false;
  }
  const std::string shown = address.ipv6() ? "[" + address.Text() + "]" : address.Text();
  std::fprintf(
      stderr, "prbsgen: web page at http://%s:%u/%s\n", shown.c_str(), server->Port(),
      policy.loopback || policy.password ? "" : " (read-only: changes need --http-password-file)");
  std::fflush(stderr);
  // Comes after Listen has succeeded, so a failed start leaves no entry. The empty last field
  // makes LxiIdentificationXml pass this entry over.
  scpi::RegisterInterface({"http", address.Text(), server->Port(), ""});
  gServer = std::move(server);
  return true;
}

void Stop() {
  gServer.reset();
}

const WebHooks kHooks{&Start, &Stop};

}  // namespace
}  // namespace web

// Unmangled and exported, so it can be looked up by name. kHooks has static storage, so the
// pointer holds while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const WebHooks* prbsgen_web_hooks() {
  return &web::kHooks;
}
