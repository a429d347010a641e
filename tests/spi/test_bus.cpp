// The bus engine: set-up, single-line writes by read-modify-write of the port, port reads,
// error reports and the waits between command and reply.
#include <chrono>
#include <future>

#include "spi_test_util.h"
#include "support/bus_fixture.h"

using spitest::WrittenFrames;

namespace {

// Drives the pin-level bus calls against the simulated board and compares the frames sent, the pin
// image, the line levels and the log text. A test opens the board, injects a fault if it needs
// one, makes the call and then reads the logs. ShowLog has to come before the call whose message
// is checked, since a hidden log drops it.
class BusTest : public BusFixture {};

// Masked out of level checks because the port does not drive these lines; what they read depends
// on the board.
constexpr int kInputLines = (1 << LINE_SDI) | (1 << LINE_VBUS);

TEST_F(BusTest, SetupSendsClockAndImage) {
  ASSERT_EQ(usb_aliveQ(), 1);
  ASSERT_EQ(init_usb(), 1);
  SetHandle(OpenedHandle());
  PinImageBytes left = PinImage();  // whatever a previous connection left
  // Byte 1 holds the low port's levels, so a stale image would show up as 00 instead of 78 in the
  // frame below.
  left[1] = 0x00;
  SetPinImage(left);
  ResetPinImage();
  // Drops the transfers made while connecting, leaving only what init_SPI sends.
  board().ClearLogs();
  ShowLog();
  init_SPI();

  // Clock set-up and pin image go out in one transfer. Without the divide-by-five (8A), divisor 2
  // gives 60 MHz / ((1 + 2) * 2) = 10 MHz.
  EXPECT_EQ(WrittenFrames(board()),
            std::vector<std::string>{"86 02 00 8A 8D 97 80 78 FB 82 67 7F"});
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(board().Levels() & ~kInputLines, 0x6778);
  EXPECT_EQ(board().Directions(), 0x7FFB);
  EXPECT_EQ(readFtBus() & ~kInputLines, 0x6778);
  board().SetInputLevel(LINE_SDI, 1);
  board().SetInputLevel(LINE_VBUS, 1);
  EXPECT_EQ(readFtBus(), 0x6778 | kInputLines);
}

TEST_F(BusTest, SetupReportsUnexpectedReplies) {
  OpenBoard();
  ShowLog();
  board().InjectExtraBytes(4);
  init_SPI();
  EXPECT_NE(Log().find("There was unexpected data in the receive buffer after initialization: "),
            std::string::npos)
      << Log();
}

TEST_F(BusTest, WriteLineFirstAttemptSendsTwoPlusSixBytes) {
  OpenBoard();
  ShowLog();
  writeFtBus(LINE_CS_2820, 0);

  // The port is read first, then both bytes are written with one bit changed: high byte 0x67 with
  // bit 2 cleared is 0x63.
  EXPECT_EQ(WrittenFrames(board()), (std::vector<std::string>{"81 83", "80 78 FB 82 63 7F"}));
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(PinImage()[4], 0x63);
  const int levels = readFtBus();
  EXPECT_EQ(levels & ~kInputLines, 0x6378);

  // Each reply is looked for 3 ms after its command.
  board().ClearLogs();
  writeFtBus(LINE_CS_2820, 1);
  auto log = board().TransferLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_FALSE(log[1].write);
  EXPECT_NEAR(log[1].time - log[0].time, 0.003, 1e-9);
  EXPECT_NEAR(log[2].time - log[0].time, 0.003, 1e-9);
  const double start = log[0].time;
  readFtBus();
  log = board().TransferLog();
  ASSERT_EQ(log.size(), 5u);
  // The port write went out at 3 ms, so another 3 ms pass before the next command.
  EXPECT_NEAR(log[3].time - start, 0.006, 1e-9);
  EXPECT_NEAR(log[4].time - log[3].time, 0.003, 1e-9);
}

TEST_F(BusTest, AnyNonZeroValueSetsTheLine) {
  OpenBoard();
  struct Step {
    int line, value;
    bool high;
  };
  // Values 5 and -1 have several bits set; shifted into place unreduced, they would disturb
  // neighbouring lines, which the final level check would catch.
  const Step steps[] = {{LINE_CS_DIV, 0, false},
                        {LINE_CS_DIV, 5, true},
                        {LINE_MUTE_2820, -1, true},
                        {LINE_FXL4252_EN, 0, false},
                        {LINE_MUTE_2820, 0, false}};
  for (const Step& s : steps) {
    writeFtBus(s.line, s.value);
    EXPECT_EQ((board().Levels() >> s.line) & 1, s.high ? 1 : 0) << "line " << s.line;
  }
  // Everything else kept its level.
  EXPECT_EQ(board().Levels() & ~kInputLines, 0x6678);
}

TEST_F(BusTest, DebugWrappersDriveTheSpiLines) {
  OpenBoard();
  const std::pair<int (*)(int), int> wrappers[] = {
      {debugClk, LINE_SCK}, {debugDat, LINE_SDO}, {debugSDO, LINE_SDI}};
  for (const auto& [fn, line] : wrappers) {
    board().ClearLogs();
    EXPECT_EQ(fn(1), 0);
    auto frames = WrittenFrames(board());
    ASSERT_EQ(frames.size(), 2u);
    // Takes the low port's level byte from the hex text: "80 78 FB ..." yields 78. The command is
    // checked rather than the board's levels because LINE_SDI is an input.
    const unsigned low = std::stoul(frames[1].substr(3, 2), nullptr, 16);
    EXPECT_TRUE(low & (1u << line)) << frames[1];
    fn(0);
  }
}

// The port answered with more bytes than asked: the state is unknown, so nothing is written.
TEST_F(BusTest, WrongReplyCountGivesUp) {
  OpenBoard();
  ShowLog();
  // Two reply bytes plus one extra make the 3 in the message. Unlike a short read, this is not
  // retried.
  board().InjectExtraBytes(1);
  writeFtBus(LINE_CS_2820, 0);

  EXPECT_EQ(WrittenFrames(board()), std::vector<std::string>{"81 83"});
  EXPECT_EQ(PinImage()[4], 0x67);
  EXPECT_EQ(Log(),
            "I/O Error -- Error on FT GetQueueStatus (writeFtBus): Wrong number of bytes "
            "returned\n(3)\n");
}

// A reply short of a byte leaves old levels in the read-back buffer: that attempt writes
// nothing, and the next one, reading the port afresh, sets the line.
TEST_F(BusTest, ShortReplyIsRetriedWithoutDrivingOldLevels) {
  OpenBoard();
  ShowLog();
  board().InjectShortRead(1);
  writeFtBus(LINE_MUTE_2820, 1);

  // The second 81 83 is the retry; only then is bit 3 set in the high byte, 0x67 to 0x6F.
  EXPECT_EQ(WrittenFrames(board()),
            (std::vector<std::string>{"81 83", "81 83", "80 78 FB 82 6F 7F"}));
  EXPECT_NE(Log().find("I/O Error -- Wrong number of bytes returned on Parallel Update (not 2)\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(board().Levels() & ~kInputLines, 0x6F78);
}

TEST_F(BusTest, ReadPortWithoutDeviceTakesNoLock) {
  ASSERT_EQ(BusHandle(), kNoDevice);
  // Held by this thread, so a readFtBus that wanted the lock would block on the other thread and
  // miss the deadline.
  BusLockGuard bus;
  auto result = std::async(std::launch::async, [] { return readFtBus(); });
  const bool finished = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Must precede get(): a reader stuck on the lock could otherwise never finish, and the test
  // would hang instead of failing.
  bus.Release();
  EXPECT_TRUE(finished);
  EXPECT_EQ(result.get(), -1);
  EXPECT_TRUE(board().TransferLog().empty());
}

TEST_F(BusTest, ErrorsAreReportedOnlyWhileTheDeviceAnswersAndTheLogIsShown) {
  OpenBoard();
  ioErr("probe");  // panel hidden
  EXPECT_EQ(Log(), "");

  ShowLog();
  ioErr("probe");
  EXPECT_EQ(Log(), "I/O Error -- probe\n");

  board().Unplug();
  // With the device gone both calls stay silent, so the log still holds just the earlier line.
  ioErr("probe");
  readFtBus();
  EXPECT_EQ(Log(), "I/O Error -- probe\n");
}

TEST_F(BusTest, ReadPortReportsAShortReply) {
  OpenBoard();
  ShowLog();
  const int first = readFtBus();
  board().InjectShortRead(1);
  // The short reply is logged, yet a value is still returned.
  const int second = readFtBus();
  EXPECT_NE(Log().find("I/O Error -- Wrong number of bytes returned on A Parallel Readback (not "
                       "2)\n"),
            std::string::npos)
      << Log();
  // The low byte is fresh; the missing high byte is the previous reading.
  EXPECT_EQ(second, first);
}

TEST_F(BusTest, ResetPinImageRestoresSetupLevels) {
  OpenBoard();
  writeFtBus(LINE_CS_DAC, 0);
  writeFtBus(LINE_EN_2820, 0);
  EXPECT_NE(std::vector<unsigned char>(PinImage().begin(), PinImage().end()),
            std::vector<unsigned char>(kPinImageReset.begin(), kPinImageReset.end()));
  ResetPinImage();
  // Spelled out as literal bytes, so a change to the reset levels themselves fails here too.
  EXPECT_EQ(std::vector<unsigned char>(PinImage().begin(), PinImage().end()),
            (std::vector<unsigned char>{0x80, 0x78, 0xFB, 0x82, 0x67, 0x7F}));
}

}  // namespace
