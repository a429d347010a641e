// Running without a window: the panel timers follow their controls as the window's would.
#include "app/headless.h"
#include "support/board_fixture.h"

namespace {

// Sets a timer control's interval and enabling after the headless timers have started, and checks
// the period that results; teardown stops the timers before the board fixture is taken down.
class HeadlessTest : public BoardTest {
 protected:
  void TearDown() override {
    StopHeadlessTimers();
    BoardTest::TearDown();
  }
};

TEST_F(HeadlessTest, TimersFollowIntervalAndEnablingDownToOneMillisecond) {
  StartHeadlessTimers();
  struct Case {
    const char* what;
    double interval;
    int enabled;
    int ms;  // -1: not running
  };
  // Seconds in, milliseconds out: 0.0004 s is 0.4 ms, yet must give 1, not 0. Rows share one
  // running control, so the last one disables a timer that was ticking.
  const Case cases[] = {
      {"half a second", 0.5, 1, 500},
      {"under a millisecond ticks every millisecond", 0.0004, 1, 1},
      {"back to a second", 1.0, 1, 1000},
      {"disabled", 0.5, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_INTERVAL, c.interval);
    SetCtrlAttribute(panelMore, PANELMORE_STAIRCASE_TIMER, ATTR_ENABLED, c.enabled);
    EXPECT_EQ(HeadlessTimerMs(panelMore, PANELMORE_STAIRCASE_TIMER), c.ms);
  }
}

}  // namespace
