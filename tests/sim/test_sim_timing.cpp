// The simulated board taking the time of high-speed USB (as the running program has it), on
// the virtual clock: a microframe per write or read at least, replies after the latency timer.
#include <gtest/gtest.h>

#include <vector>

#include "core/runtime.h"
#include "sim/sim_board.h"
#include "usb/ft_driver.h"

namespace {

class SimTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(true);
    SetFtDriver(&board_);
    ASSERT_EQ(FT_Open(0, &h_), FT_OK);
    FT_SetTimeouts(h_, 160, 160);
    FT_SetLatencyTimer(h_, 1);
    FT_SetBitMode(h_, 0, FT_BITMODE_MPSSE);
  }
  void TearDown() override { SetFtDriver(nullptr); }
  // Virtual seconds the call took.
  template <typename Fn>
  double Took(Fn fn) {
    const double t0 = Timer();
    fn();
    return Timer() - t0;
  }
  void Write(const std::vector<uint8_t>& bytes) {
    DWORD n = 0;
    ASSERT_EQ(FT_Write(h_, bytes.data(), static_cast<DWORD>(bytes.size()), &n), FT_OK);
  }

  sim::SimBoard board_;
  FT_HANDLE h_ = kNoDevice;
};

TEST_F(SimTimingTest, TransfersTakeUsbTimeOnlyWhenAsked) {
  const std::vector<uint8_t> burst(21, 0x8A);
  EXPECT_EQ(Took([&] { Write(burst); }), 0.0);

  board_.SetUsbTiming(true);
  EXPECT_NEAR(Took([&] { Write(burst); }), 125e-6, 1e-9);
  // 13 packets of 512 bytes fit in one microframe; more take more.
  EXPECT_NEAR(Took([&] { Write(std::vector<uint8_t>(3 * 13 * 512, 0x8A)); }), 4 * 125e-6, 1e-9);

  // A reply reaches the host when the latency timer (1 ms) ran out after the write: counting
  // it waits for it, reading it costs a microframe more.
  Write({0x81, 0x83});
  DWORD waiting = 0;
  EXPECT_NEAR(Took([&] { FT_GetQueueStatus(h_, &waiting); }), 1e-3, 1e-9);
  EXPECT_EQ(waiting, 2u);
  uint8_t buf[2];
  DWORD got = 0;
  EXPECT_NEAR(Took([&] { FT_Read(h_, buf, 2, &got); }), 125e-6, 1e-9);
  EXPECT_EQ(got, 2u);

  // Read at once after the write: the latency timer and the microframe.
  Write({0x81});
  const double t = Took([&] { FT_Read(h_, buf, 1, &got); });
  EXPECT_NEAR(t, 1e-3 + 125e-6, 1e-9);
}

}  // namespace
