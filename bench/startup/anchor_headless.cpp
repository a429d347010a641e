// The headless start-up anchor: a Qt Core program that listens on a TCP port and says so on
// standard error, as prbsgen --headless --scpi does. bench/startup.py measures it beside prbsgen.
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 1;
  std::fprintf(stderr, "anchor: listening on 127.0.0.1:%u\n", server.serverPort());
  std::fflush(stderr);
  return app.exec();
}
