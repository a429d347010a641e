// The module's one exported entry point: the announcer, attached to the announcement.
#include "remote/mdns/module.h"

#include "remote/mdns.h"
#include "remote/mdns/publisher.h"

namespace {

void* Start(std::string* /*error*/) {
  auto* p = new MdnsPublisher;
  SetMdnsListener([p] { p->Update(MdnsAnnounced()); });
  p->Update(MdnsAnnounced());
  return p;
}

void Stop(void* running) {
  SetMdnsListener(nullptr);
  delete static_cast<MdnsPublisher*>(running);
}

constexpr MdnsHooks kHooks{Start, Stop};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MdnsHooks* prbsgen_mdns_hooks() {
  return &kHooks;
}
