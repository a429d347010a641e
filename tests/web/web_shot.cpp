// A picture of the instrument's web page after an hour of the program on the simulated board,
// for a person to look at (docs/web.png): the prbs_web_shot program, no CTest test. The hour
// runs on the virtual clock as the history window's picture does (a staircase, a lost lock, an
// unplugged board, a configuration load, a drift, a remote change, an amplitude change); then
// the web port serves the page in this process while headless Chromium, driven by
// tests/web/web_screenshot.py, takes the picture. PRBS_SHOT_DIR names the folder (default
// /tmp).
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdlib>

#include "persist/settings.h"
#include "remote/commands.h"
#include "remote/interfaces.h"
#include "remote/web/http_server.h"
#include "support/bench_hour.h"
#include "support/board_fixture.h"
#include "support/source_dir.h"

class WebShot : public BoardTest {};

TEST_F(WebShot, ThePageAfterASimulatedHour) {
  const char* dir = std::getenv("PRBS_SHOT_DIR");
  const std::string out = std::string(dir ? dir : "/tmp") + "/web.png";
  debugPanelShown = 1;  // its poll reads the temperature
  SimulateBenchHour(board());

  web::HttpServer server;
  scpi::IpAddress loopback;
  std::string error;
  ASSERT_TRUE(server.Listen(loopback, 0, {}, &error)) << error;
  scpi::ClearInterfaces();
  scpi::RegisterInterface({"socket", "127.0.0.1", 5025, scpi::SocketVisa("127.0.0.1", 5025)});
  scpi::RegisterInterface({"http", "127.0.0.1", server.Port(), ""});
  QProcess browser;
  browser.setProcessChannelMode(QProcess::ForwardedChannels);
  browser.start("/usr/bin/python3", {QString(PRBS_SOURCE_DIR) + "/tests/web/web_screenshot.py",
                                     "http://127.0.0.1:" + QString::number(server.Port()) + "/",
                                     QString::fromStdString(out)});
  ASSERT_TRUE(browser.waitForStarted());
  // The page is served from this thread: the loop turns until the browser is done (or gives
  // up after two minutes).
  QEventLoop loop;
  QObject::connect(&browser, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(browser.exitCode(), 0);
  EXPECT_EQ(browser.exitStatus(), QProcess::NormalExit);
}
