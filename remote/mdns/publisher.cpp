#include "remote/mdns/publisher.h"

#include <arpa/inet.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kRetryMs = 10000;       // a lost system bus is looked for again this often
constexpr int kMaxRenames = 32;       // alternatives tried in one go before giving up
constexpr size_t kMaxNameBytes = 63;  // a DNS label

struct Where {
  bool ok = false;
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
  std::string why;
};

// Where a service listening on address can be reached from the network: everywhere for a
// wildcard address, on the interface that holds a specific one, nowhere for loopback (Avahi
// does not announce on it, and another host could not connect).
Where Reach(const std::string& address) {
  Where w;
  in_addr v4{};
  in6_addr v6{};
  const bool isV4 = inet_pton(AF_INET, address.c_str(), &v4) == 1;
  const bool isV6 = !isV4 && inet_pton(AF_INET6, address.c_str(), &v6) == 1;
  if (!isV4 && !isV6) {
    w.why = "'" + address + "' is not a numeric address";
    return w;
  }
  if ((isV4 && (ntohl(v4.s_addr) >> 24) == 127) || (isV6 && IN6_IS_ADDR_LOOPBACK(&v6))) {
    w.why = "it listens on " + address + " only, which no other host reaches";
    return w;
  }
  w.ok = true;
  w.protocol = isV4 ? AVAHI_PROTO_INET : AVAHI_PROTO_UNSPEC;
  if ((isV4 && v4.s_addr == htonl(INADDR_ANY)) || (isV6 && IN6_IS_ADDR_UNSPECIFIED(&v6))) {
    return w;
  }
  if (isV6) w.protocol = AVAHI_PROTO_INET6;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return w;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != (isV4 ? AF_INET : AF_INET6)) continue;
    const bool same =
        isV4 ? reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == v4.s_addr
             : std::memcmp(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, &v6,
                           sizeof v6) == 0;
    if (same) {
      if (const unsigned index = if_nametoindex(i->ifa_name); index != 0) {
        w.interface = static_cast<AvahiIfIndex>(index);
      }
      break;
    }
  }
  freeifaddrs(list);
  return w;
}

// A DNS label holds 63 bytes; a longer name is cut on a UTF-8 character boundary.
std::string Label(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  size_t end = kMaxNameBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

}  // namespace

MdnsPublisher::MdnsPublisher() {
  retry_.setSingleShot(true);
  QObject::connect(&retry_, &QTimer::timeout, &context_, [this] { Connect(); });
  Connect();
}

MdnsPublisher::~MdnsPublisher() {
  retry_.stop();
  Disconnect();  // freeing the group withdraws its services from the daemon
}

void MdnsPublisher::Say(const std::string& text) {
  // A daemon that comes and goes must not fill the log with the same line.
  if (text == lastSaid_) return;
  lastSaid_ = text;
  std::fprintf(stderr, "prbsgen: mDNS: %s\n", text.c_str());
  std::fflush(stderr);
}

void MdnsPublisher::Connect() {
  if (client_) return;
  int error = 0;
  // NO_FAIL: without a daemon the client waits for one to appear instead of failing.
  AvahiClient* c = avahi_client_new(poll_.Api(), AVAHI_CLIENT_NO_FAIL, OnClient, this, &error);
  if (!c) {
    Say(std::string("cannot reach Avahi (") + avahi_strerror(error) +
        "); the services are not announced, trying again every " + std::to_string(kRetryMs / 1000) +
        " s");
    retry_.start(kRetryMs);
    return;
  }
  client_ = c;
  // The client may have reached RUNNING inside avahi_client_new, before client_ was set.
  if (avahi_client_get_state(c) == AVAHI_CLIENT_S_RUNNING) Publish();
}

void MdnsPublisher::Disconnect() {
  if (group_) avahi_entry_group_free(group_);
  group_ = nullptr;
  if (client_) avahi_client_free(client_);
  client_ = nullptr;
  published_.clear();
  name_.clear();
}

void MdnsPublisher::ReconnectSoon(int ms) {
  // Never from inside the client's own callback: the client is freed on the event loop.
  QTimer::singleShot(ms, &context_, [this] {
    Disconnect();
    Connect();
  });
}

void MdnsPublisher::OnClient(AvahiClient* c, AvahiClientState state, void* self) {
  auto* p = static_cast<MdnsPublisher*>(self);
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      if (p->saidWaiting_) p->Say("the Avahi daemon answers");
      p->saidWaiting_ = false;
      if (p->client_ == c) p->Publish();
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host name is being (re)established; the services follow once it is.
      p->Withdraw();
      break;
    case AVAHI_CLIENT_CONNECTING:
      // After "went away" this says nothing new.
      if (!p->saidWaiting_) {
        p->Say("no Avahi daemon is running; the services are announced once one starts");
      }
      p->saidWaiting_ = true;
      break;
    case AVAHI_CLIENT_FAILURE:
      if (avahi_client_errno(c) == AVAHI_ERR_DISCONNECTED) {
        p->Say("the Avahi daemon went away; the services are announced again once it is back");
        p->saidWaiting_ = true;
        p->ReconnectSoon(0);
      } else {
        p->Say(std::string("Avahi failed (") + avahi_strerror(avahi_client_errno(c)) +
               "); trying again every " + std::to_string(kRetryMs / 1000) + " s");
        p->ReconnectSoon(kRetryMs);
      }
      break;
  }
}

void MdnsPublisher::OnGroup(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
  auto* p = static_cast<MdnsPublisher*>(self);
  if (p->group_ && g != p->group_) return;
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      p->Say(p->Announced());
      break;
    case AVAHI_ENTRY_GROUP_COLLISION:
      p->published_.clear();  // Avahi withdrew them
      // Another host announces this name: the next alternative, published at once.
      p->Rename();
      p->Publish();
      break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      p->Say(std::string("the announcement failed (") +
             avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))) + ")");
      break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
      break;
  }
}

std::string MdnsPublisher::Announced() const {
  std::string text = "announced \"" + name_ + "\":";
  for (const Entry& e : published_) {
    text += std::string(" ") + MdnsServiceType(e.kind) + " port " + std::to_string(e.port);
  }
  return text;
}

void MdnsPublisher::Rename() {
  char* next = avahi_alternative_service_name(name_.c_str());
  const std::string taken = name_;
  name_ = next ? Label(next) : name_ + " #2";
  avahi_free(next);
  Say("the name \"" + taken + "\" is taken; renamed \"" + name_ + "\"");
}

void MdnsPublisher::Update(const MdnsAnnouncement& want) {
  if (haveWant_ && want == want_) return;
  haveWant_ = true;
  want_ = want;
  const std::string base = Label(want.InstanceName());
  // A new identity starts again from its own name; the same one keeps a name it was renamed to.
  if (base != base_) {
    base_ = base;
    name_.clear();
  }
  Publish();
}

void MdnsPublisher::Withdraw() {
  if (group_ && !avahi_entry_group_is_empty(group_)) avahi_entry_group_reset(group_);
  published_.clear();
}

std::vector<MdnsPublisher::Entry> MdnsPublisher::Targets() {
  std::vector<Entry> out;
  for (const auto& s : want_.services) {
    const Where w = Reach(s.address);
    if (!w.ok) {
      Say(std::string(MdnsServiceType(s.kind)) + " is not announced: " + w.why);
      continue;
    }
    out.push_back({s.kind, w.interface, w.protocol, s.port});
  }
  return out;
}

int MdnsPublisher::Add(const std::vector<Entry>& entries, AvahiPublishFlags flags) {
  AvahiStringList* txt = avahi_string_list_new(
      ("Manufacturer=" + want_.manufacturer).c_str(), ("Model=" + want_.model).c_str(),
      ("SerialNumber=" + want_.serial).c_str(), ("FirmwareVersion=" + want_.firmware).c_str(),
      nullptr);
  int rc = 0;
  for (const Entry& e : entries) {
    rc = avahi_entry_group_add_service_strlst(group_, e.interface, e.protocol, flags, name_.c_str(),
                                              MdnsServiceType(e.kind), nullptr, nullptr,
                                              static_cast<uint16_t>(e.port), txt);
    if (rc < 0) break;
  }
  avahi_string_list_free(txt);
  return rc;
}

void MdnsPublisher::Publish() {
  if (!client_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING || !haveWant_) return;
  if (!group_) {
    group_ = avahi_entry_group_new(client_, OnGroup, this);
    if (!group_) {
      Say(std::string("cannot make an entry group (") +
          avahi_strerror(avahi_client_errno(client_)) + ")");
      return;
    }
  }
  if (name_.empty()) name_ = base_;
  const std::vector<Entry> targets = Targets();

  // The same services under the same name with another port or TXT: changed in place, as
  // Avahi asks (a withdrawal and a new announcement would leave the old port in caches).
  auto sameServices = [&] {
    if (targets.size() != published_.size() || publishedName_ != name_) return false;
    for (size_t i = 0; i < targets.size(); ++i) {
      const Entry& a = targets[i];
      const Entry& b = published_[i];
      if (a.kind != b.kind || a.interface != b.interface || a.protocol != b.protocol) {
        return false;
      }
    }
    return true;
  };
  if (!targets.empty() && group_ && !avahi_entry_group_is_empty(group_) && sameServices()) {
    if (Add(targets, AVAHI_PUBLISH_UPDATE) >= 0) {
      published_ = targets;
      Say(Announced());
      return;
    }
  }

  Withdraw();
  if (targets.empty()) return;
  for (int attempt = 0; attempt <= kMaxRenames; ++attempt) {
    const int rc = Add(targets, static_cast<AvahiPublishFlags>(0));
    if (rc == AVAHI_ERR_COLLISION) {
      // A service of this host (another instance) holds the name already.
      avahi_entry_group_reset(group_);
      Rename();
      continue;
    }
    if (rc < 0) {
      Say(std::string("cannot announce \"") + name_ + "\" (" + avahi_strerror(rc) + ")");
      avahi_entry_group_reset(group_);
      return;
    }
    if (const int c = avahi_entry_group_commit(group_); c < 0) {
      Say(std::string("cannot announce \"") + name_ + "\" (" + avahi_strerror(c) + ")");
      avahi_entry_group_reset(group_);
      return;
    }
    published_ = targets;
    publishedName_ = name_;
    return;
  }
  avahi_entry_group_reset(group_);
  Say("no free name for \"" + base_ + "\" after " + std::to_string(kMaxRenames) + " tries");
}
