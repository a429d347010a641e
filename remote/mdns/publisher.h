// The announcer: publishes the announcement (remote/mdns.h) through the host's Avahi daemon
// with libavahi-client on the program's event loop. One entry group holds every service under
// one instance name; a name taken on the network is replaced by Avahi's alternative ("... #2");
// a daemon that goes away or restarts is waited for and gets the services again; without a
// daemon the program says so once and runs on.
#pragma once

#include <avahi-client/client.h>
#include <avahi-client/publish.h>

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "remote/mdns.h"
#include "remote/mdns/qt_poll.h"

class MdnsPublisher {
 public:
  MdnsPublisher();
  ~MdnsPublisher();  // the services are withdrawn
  MdnsPublisher(const MdnsPublisher&) = delete;
  MdnsPublisher& operator=(const MdnsPublisher&) = delete;

  // Publishes this from now on (again, when it differs from what is published).
  void Update(const MdnsAnnouncement& want);
  // The name the services are announced under now ("" while none is).
  const std::string& Name() const { return name_; }

 private:
  struct Entry {
    MdnsService kind;
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    int port;
  };
  static void OnClient(AvahiClient* c, AvahiClientState state, void* self);
  static void OnGroup(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self);
  void Connect();
  void Disconnect();
  void ReconnectSoon(int ms);
  void Publish();
  std::vector<Entry> Targets();  // the services other hosts can reach, and where
  int Add(const std::vector<Entry>& entries, AvahiPublishFlags flags);
  std::string Announced() const;
  void Withdraw();
  void Rename();
  void Say(const std::string& text);

  QtAvahiPoll poll_;
  QObject context_;  // later calls die with the publisher
  QTimer retry_;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  MdnsAnnouncement want_;
  bool haveWant_ = false;
  std::string base_;              // the instance name the identity gives
  std::string name_;              // the name in use: base_, or its alternative after a collision
  std::vector<Entry> published_;  // what the group holds now
  std::string publishedName_;
  std::string lastSaid_;
  bool saidWaiting_ = false;
};
