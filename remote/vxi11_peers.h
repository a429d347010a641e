// Several boards on one host. The portmapper keeps one VXI-11 registration per host, so one
// instance (the leader) holds it; the others follow it over a local socket, tell it their
// board's serial number, and get from it the connections whose create_link names their
// board: the socket itself (SCM_RIGHTS) and the bytes read from it. Leadership is the bound
// name of an abstract local socket, which the kernel frees the moment its holder dies, even by
// SIGKILL: a follower sees its connection end and takes the name, and with it the
// registration. Only processes of the same user take part: both ends check the other's
// credentials (SO_PEERCRED) before a socket goes either way.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vxi11 {

class Server;

class Peers : public QObject {
 public:
  // name: the rendezvous of the instances that work together (see DefaultPeersName()).
  // leadership(true) when this instance becomes the leader.
  Peers(std::string name, Server* server, std::function<std::string()> serial,
        std::function<void()> becameLeader);
  ~Peers() override;
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;

  void Start();
  bool Leader() const { return leaderFd_ >= 0; }
  int Followers() const { return static_cast<int>(followers_.size()); }
  bool Following() const { return followFd_ >= 0; }
  // The leader's side of a create_link for another board: true when the follower that
  // drives device took the connection.
  bool HandOff(const std::string& device, int fd, const std::string& bytes);

 private:
  struct Follower {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> readable;
    std::string serial;
  };
  void TryLead();
  void Follow();
  void AcceptFollowers();
  void OnFollowerMessage(int fd);
  void OnLeaderMessage();
  void Announce();
  void LostLeader();

  std::string name_;
  Server* server_;
  std::function<std::string()> serial_;
  std::function<void()> becameLeader_;
  int leaderFd_ = -1;  // the bound name, while leading
  std::unique_ptr<QSocketNotifier> accepting_;
  std::map<int, Follower> followers_;
  int followFd_ = -1;  // the connection to the leader, while following
  std::unique_ptr<QSocketNotifier> fromLeader_;
  std::string announced_;
  QTimer* retry_ = nullptr;
  QTimer* announce_ = nullptr;
  bool toldForeign_ = false;
};

// "prbsgen-vxi11-<uid>": one group per user.
std::string DefaultPeersName();

}  // namespace vxi11
