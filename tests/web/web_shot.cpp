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
#include "support/board_fixture.h"
#include "support/source_dir.h"

class WebShot : public BoardTest {};

TEST_F(WebShot, ThePageAfterASimulatedHour) {
  const char* dir = std::getenv("PRBS_SHOT_DIR");
  const std::string out = std::string(dir ? dir : "/tmp") + "/web.png";
  debugPanelShown = 1;  // its poll reads the temperature
  // An hour of supervisor ticks (the drift's own waits also move the virtual clock on).
  constexpr int kHalfSecondsInAnHour = 7200;
  int ticks = 0;
  int halfSecondsDone = 0;
  auto tick = [this, &ticks, &halfSecondsDone](int halfSeconds) {
    for (int i = 0; i < halfSeconds; ++i) {
      AdvanceVirtualClock(0.5);
      const double t = 0.5 * ++halfSecondsDone;
      const double celsius = 46 - 18 * std::exp(-t / 900);  // warming with the board
      board().Lmx().SetTemperatureCode(static_cast<int>((celsius + 415) / 0.85));
      FireTimer(panelMain, PANELMAIN_TIMER);
      FireTimer(panelDebug, PANELDEBUG_TIMER_DEBUG);
      int sweeping = 0;
      GetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, &sweeping);
      if (sweeping && ++ticks % 60 == 0) FireTimer(panelMore, PANELMORE_STAIRCASE_TIMER);
    }
  };
  tick(600);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 8.0);
  CallCtrlCallback(panelMain, PANELMAIN_FREQUENCY, EVENT_COMMIT);
  SetCtrlVal(panelMore, PANELMORE_END_FREQ, 12.0);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY_STEP, 0.5);
  SetCtrlVal(panelMore, PANELMORE_STAIRCASE_INTERVAL, 30.0);
  OperatorClick(panelMore, PANELMORE_STAIRCASE_BUTTON);
  tick(600);
  for (int i = 0; i < 60; ++i) {
    board().Lmx().SetReg(74, 0x4000);  // the synthesizer loses lock for half a minute
    tick(1);
  }
  tick(600);
  board().Unplug();
  tick(120);
  board().Plug();
  tick(600);
  ASSERT_EQ(SaveSettings("shot.cfg"), 1);
  PopupHandler h;
  h.fileSelect = [](const std::string&, const std::string&, const std::string&, const std::string&,
                    int, std::string* path) {
    *path = "shot.cfg";
    return VAL_EXISTING_FILE_SELECTED;
  };
  SetPopupHandler(std::move(h));
  CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_MENU1_OPEN);
  tick(300);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_VALUE, 0.01f);
  SetCtrlVal(panelMore, PANELMORE_DRIFT_STEPS, 60);
  SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, 1);
  CallCtrlCallback(panelMore, PANELMORE_PRBS_DRIFT, EVENT_COMMIT);
  for (int i = 0; i < 1200; ++i) {
    // The worker runs in real time: a few of its bursts between two ticks.
    const unsigned bursts = DriftBursts();
    for (int spin = 0; spin < 100000 && DriftBursts() < bursts + 3; ++spin) {
      QThread::yieldCurrentThread();
    }
    tick(1);
  }
  StopDriftAndWait(5000);
  SetCtrlVal(panelMore, PANELMORE_PRBS_DRIFT, 0);
  tick(120);
  scpi::Session session;
  scpi::ExecuteLine(session, ":DATA2:PHAS 2.2");
  tick(240);
  SetCtrlVal(panelMain, PANELMAIN_DATA_AMPLITUDE, 2.6f);
  CallCtrlCallback(panelMain, PANELMAIN_DATA_AMPLITUDE, EVENT_COMMIT);
  while (halfSecondsDone < kHalfSecondsInAnHour) tick(1);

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
