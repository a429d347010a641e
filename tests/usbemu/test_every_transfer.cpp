// The board vanishes at every single transfer of a bring-up in turn, and comes back: each
// time the program neither crashes nor hangs, and the supervisor has the board up again
// within two ticks of the re-plug. On the real path (USB transfers of libftdi1 on the
// emulated bridge) and on the simulated board (driver writes and reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/usbemu/usb_fixture.h"

namespace {

// What one backend offers the loop: unplug, plug, an unplug before the n-th transfer.
struct Bench {
  std::function<void()> unplug, plug;
  std::function<void(int)> unplugBefore;  // 0 cancels
  std::function<bool()> plugged;
};

struct Figure {
  int tried = 0, recovered = 0, worstTicks = 0;
};

class EveryTransferTest : public UsbTest, public ::testing::WithParamInterface<bool> {
 protected:
  Bench MakeBench() {
    if (GetParam()) {
      usbemu::Add({});
      return {[] { usbemu::Unplug(0); }, [] { usbemu::Plug(0); },
              [](int n) { usbemu::UnplugBeforeTransfer(0, n); },
              [] { return usbemu::Address(0) != 0; }};
    }
    SetFtDriver(&board());
    return {[this] { board().Unplug(); }, [this] { board().Plug(); },
            [this](int n) { board().UnplugBeforeTransfer(n); },
            [] {
              DWORD n = 0;
              return FT_CreateDeviceInfoList(&n) == FT_OK && n > 0;
            }};
  }
};

TEST_P(EveryTransferTest, UnplugBeforeEachTransferOfABringUp) {
  const Bench bench = MakeBench();
  waitingFlag = 1;
  ASSERT_EQ(TicksUntilUp(1), 1);
  Figure fig;
  for (int n = 1; n < 5000; ++n) {
    SCOPED_TRACE("unplugged before transfer " + std::to_string(n));
    bench.unplug();
    Tick();
    ASSERT_FALSE(Up());
    bench.plug();
    bench.unplugBefore(n);
    Tick();  // the bring-up, cut at its n-th transfer
    bench.unplugBefore(0);
    if (bench.plugged()) break;  // the bring-up had fewer transfers than n: all were tried
    ++fig.tried;
    bench.plug();
    const int ticks = TicksUntilUp(2);
    ASSERT_GE(ticks, 1) << "not up two ticks after the re-plug";
    ++fig.recovered;
    fig.worstTicks = std::max(fig.worstTicks, ticks);
  }
  EXPECT_GT(fig.tried, 100);
  EXPECT_EQ(fig.recovered, fig.tried);
  std::printf("%s: unplugged before each of %d transfers, %d recovered, at most %d tick(s)\n",
              GetParam() ? "libftdi1 on the emulated bridge" : "simulated board", fig.tried,
              fig.recovered, fig.worstTicks);
  RecordProperty("tried", fig.tried);
  RecordProperty("worstTicks", fig.worstTicks);
}

INSTANTIATE_TEST_SUITE_P(Backends, EveryTransferTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "RealPath" : "SimulatedBoard");
});

}  // namespace
