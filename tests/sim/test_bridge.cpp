// The simulated bridge on its own, through its byte interface: no driver, no handles.
#include <gtest/gtest.h>

#include <vector>

#include "core/runtime.h"
#include "sim/bridge.h"

namespace {

using Bytes = std::vector<uint8_t>;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(true);
    bridge_.SetFrameSink([this](sim::SpiFrame&& f) { frames_.push_back(std::move(f)); });
    bridge_.SetBitMode(0, sim::Bridge::kModeReset);
    bridge_.SetBitMode(0, sim::Bridge::kModeMpsse);
    Write({0x80, 0x78, 0xFB, 0x82, 0x67, 0x7F});  // every chip select high
  }
  void Write(const Bytes& b) { bridge_.Write(b.data(), b.size()); }
  Bytes TakeAll() {
    Bytes out(bridge_.Received());
    out.resize(bridge_.Take(out.data(), out.size()));
    return out;
  }

  sim::Bridge bridge_{sim::DefaultBoard('C')};
  std::vector<sim::SpiFrame> frames_;
};

// A command cut anywhere by the end of a write completes with the next one, exactly as if
// it had come in one piece; the frame reaches the sink when its chip select rises.
TEST_F(BridgeTest, CommandsSplitAcrossWritesRunWhole) {
  const Bytes frame = {0x80, 0x58, 0xFB, 0x11, 0x00, 0x00, 0x5A, 0x21,
                       0x00, 0x00, 0x80, 0x78, 0xFB, 0x81, 0x83};
  for (size_t cut = 0; cut <= frame.size(); ++cut) {
    frames_.clear();
    Write(Bytes(frame.begin(), frame.begin() + static_cast<long>(cut)));
    Write(Bytes(frame.begin() + static_cast<long>(cut), frame.end()));
    const Bytes got = TakeAll();
    ASSERT_EQ(got.size(), 3u) << "cut at " << cut;
    EXPECT_EQ(got[1], 0x78) << "cut at " << cut;  // the low lines, read after the frame
    ASSERT_EQ(frames_.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(frames_[0].csLine, 5);
    EXPECT_EQ(frames_[0].mosi, (Bytes{0x5A, 0x00}));
  }
}

// Take hands out what is waiting in order, in as many pieces as asked; an unknown command is
// answered with 0xFA and the command. Outside MPSSE, bytes are not commands.
TEST_F(BridgeTest, ReceiveQueueAndModes) {
  Write({0xAB, 0x81});
  uint8_t one = 0;
  EXPECT_EQ(bridge_.Take(&one, 1), 1u);
  EXPECT_EQ(one, 0xFA);
  EXPECT_EQ(TakeAll(), (Bytes{0xAB, 0x78}));
  EXPECT_EQ(bridge_.Take(&one, 1), 0u);

  bridge_.SetBitMode(0, 0x01);  // asynchronous bit-bang: no MPSSE parser
  Write({0x81});
  EXPECT_EQ(bridge_.Received(), 0u);
  EXPECT_FALSE(bridge_.Mpsse());
}

// A reset empties both directions but keeps the mode and the lines; a power loss floats the
// lines, cuts the open frame and leaves MPSSE.
TEST_F(BridgeTest, ResetKeepsTheLinesAndPowerLossDropsThem) {
  Write({0x80, 0x58, 0xFB, 0x81, 0x11, 0x02});  // switch selected, a write command half sent
  bridge_.Reset();
  EXPECT_EQ(bridge_.Received(), 0u);
  EXPECT_TRUE(bridge_.Mpsse());
  EXPECT_EQ(bridge_.Directions() & 0xFF, 0xFB);
  Write({0x81});  // no operands are owed any more: this is a new command
  EXPECT_EQ(TakeAll(), (Bytes{0x58}));

  bridge_.PowerLoss();
  EXPECT_FALSE(bridge_.Mpsse());
  EXPECT_EQ(bridge_.Directions(), 0u);
  EXPECT_TRUE(frames_.empty());  // the cut frame never completed
  Write({0x81});
  EXPECT_EQ(bridge_.Received(), 0u);
}

// The descriptors follow the EEPROM at each enumeration; a broken checksum shows the
// bridge's factory defaults.
TEST_F(BridgeTest, EnumerationReadsTheEeprom) {
  bridge_.Eeprom().SetWord(97, 'D');
  bridge_.Eeprom().FixChecksum();
  EXPECT_EQ(bridge_.Info().description, "ZORV_KELDORC");
  bridge_.Reenumerate();
  EXPECT_EQ(bridge_.Info().description, "ZORV_KELDORD");
  EXPECT_EQ(bridge_.Info().variant, 'D');
  bridge_.SetEepromWord(10, bridge_.EepromWord(10) ^ 1);
  bridge_.Reenumerate();
  EXPECT_EQ(bridge_.Info().description, "Single RS232-HS");
  EXPECT_EQ(bridge_.Info().serial, "");
}

}  // namespace
