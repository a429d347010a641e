// The web module's entry points: the port started from the command line's --http and
// --http-password-file, and closed at the end.
#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "remote/interfaces.h"
#include "remote/server.h"
#include "remote/web/http_server.h"
#include "remote/web/web.h"

namespace web {
namespace {

std::unique_ptr<HttpServer> gServer;

bool IsLoopback(const scpi::IpAddress& address) {
  const std::string text = address.Text();
  return address.ipv6() ? text == "::1" : text.starts_with("127.");
}

// Whether the spec names a port ("ADDR:PORT", ":PORT", "[V6]:PORT"); without one the web
// port's own default is meant, not the SCPI one the address parser supplies.
bool NamesPort(const std::string& spec) {
  if (spec.starts_with('[')) return spec.find("]:") != std::string::npos;
  return std::count(spec.begin(), spec.end(), ':') == 1;
}

bool Start(const std::string& spec, const std::string& passwordFile, std::string* error) {
  scpi::IpAddress address;
  quint16 port = 0;
  QString why;
  if (!scpi::ParseListenAddress(QString::fromStdString(spec), &address, &port, &why)) {
    *error = "--http: " + why.toStdString();
    return false;
  }
  if (!NamesPort(spec)) port = kDefaultPort;
  Policy policy;
  policy.loopback = IsLoopback(address);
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

extern "C" __attribute__((visibility("default"))) const WebHooks* prbsgen_web_hooks() {
  return &web::kHooks;
}
