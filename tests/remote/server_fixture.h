// The remote-control port's tests over real sockets on the loopback interface: the board as
// the program has it, a server on a port the system picks, and blocking clients whose reads
// never wait (every read is MSG_DONTWAIT, the event loop turned between them a bounded number
// of times).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/commands.h"
#include "remote/server.h"
#include "support/board_fixture.h"
#include "support/captured_log.h"
#include "support/loopback.h"

class ScpiServerTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor brings the board up
    ASSERT_EQ(usb_connectQ(), 1);
    server_ = std::make_unique<scpi::Server>();
    QString error;
    ASSERT_TRUE(server_->Listen(scpi::IpAddress(), 0, &error)) << error.toStdString();
    scpi::Session session;
    identity_ = scpi::ExecuteLine(session, "*IDN?");
  }

  void TearDown() override {
    SetModelObserver(nullptr);
    for (int fd : fds_) close(fd);
    server_.reset();
    BoardTest::TearDown();
  }

  // receiveBuffer: the client's socket receive buffer in bytes (set before the connection, so
  // that the window follows it); 0 leaves the system's.
  int Connect(int receiveBuffer = 0) {
    const int fd = ConnectLoopback(server_->Port(), receiveBuffer);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }

  // Closes the client's socket; reset: with an RST (SO_LINGER 0), as a port scan's does.
  void Close(int fd, bool reset = false) {
    if (reset) {
      const linger abort{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(fd);
    std::erase(fds_, fd);
  }

  static void Send(int fd, const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }

  // What arrived for the client since the last call; *closed is set once the server closed.
  static std::string Take(int fd, bool* closed = nullptr) {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (closed != nullptr && (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))) {
        *closed = true;
      }
      return text;
    }
  }

  static bool HasData(int fd) {
    char byte = 0;
    return recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0;
  }

  // Turns the event loop until done() holds; false when it never does within the bound.
  static bool Pump(const std::function<bool()>& done) {
    for (int i = 0; i < 20000; ++i) {
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
  }

  // Reads until the answer line is complete.
  std::string Answer(int fd) {
    std::string text;
    bool closed = false;
    Pump([&] {
      text += Take(fd, &closed);
      return closed || (!text.empty() && text.back() == '\n');
    });
    return text;
  }

  // The server's log lines of connections, counted as they come (a CapturedLog must be live).
  struct LogTally {
    std::size_t seen = 0;
    int connected = 0, refused = 0, disconnected = 0;
    std::vector<std::string> reasons;  // of each disconnection, in order
    void Update() {
      const std::vector<std::string>& lines = CapturedLog::lines();
      for (; seen < lines.size(); ++seen) {
        const std::string& l = lines[seen];
        if (l.find("Remote control: client ") == std::string::npos &&
            l.find("Remote control: connection from ") == std::string::npos) {
          continue;
        }
        if (l.ends_with(" connected")) ++connected;
        if (l.find(" refused, ") != std::string::npos) ++refused;
        const std::size_t d = l.find(" disconnected: ");
        if (d != std::string::npos) {
          ++disconnected;
          reasons.push_back(l.substr(d + 15));
        }
      }
    }
    int Taken() {  // connections the server accepted or refused
      Update();
      return connected + refused;
    }
  };

  std::unique_ptr<scpi::Server> server_;
  std::vector<int> fds_;
  std::string identity_;
};
