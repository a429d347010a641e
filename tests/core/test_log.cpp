// The message log: each module's lines on Qt's logging with its name and level, lines built
// from pieces, and the operator's copy that a sink keeps only while it is shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/captured_log.h"

namespace {

constexpr LogModule kSpi("spi");
constexpr LogModule kUsb("usb");

std::string Qt(QtMsgType type, const std::string& text) {
  return "prbsgen.log|" + std::to_string(type) + "|" + text;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLogState(); }
  void TearDown() override { ResetLogState(); }
};

TEST_F(LogTest, LinesReachQtLoggingWithTheModuleNameAndTheLevel) {
  SetVerboseLog(true);
  CapturedLog log;
  kSpi.Error("I/O Error -- %s\n", "probe");
  kSpi.Warning("refused\n");
  kUsb.Info("Driver version = %x\n", 0x20);
  kSpi.Debug("detail\n");
  DbugPrintf("f: %f\n", 1.5);  // the shared buffer's writers name no module
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             Qt(QtCriticalMsg, "spi: I/O Error -- probe"),
                             Qt(QtWarningMsg, "spi: refused"),
                             Qt(QtInfoMsg, "usb: Driver version = 20"),
                             Qt(QtDebugMsg, "spi: detail"),
                             Qt(QtInfoMsg, "f: 1.500000"),
                         }));
  SetVerboseLog(false);
}

// Standard error carries the errors, warnings and informative lines; the debug lines (the
// frequency plan of every change) only when asked for, while the operator's copy gets them all.
TEST_F(LogTest, DebugLinesReachStandardErrorOnlyWhenVerbose) {
  std::vector<std::string> copy;
  const int sink = AddLogSink(LogGate::kAlways,
                              [&](LogLevel, const char*, const char* t) { copy.push_back(t); });
  for (bool verbose : {false, true, false}) {
    SCOPED_TRACE(verbose);
    SetVerboseLog(verbose);
    CapturedLog log;
    copy.clear();
    kSpi.Error("lost\n");
    kSpi.Warning("odd\n");
    kUsb.Info("start\n");
    kSpi.Debug("f: %f\n", 10.0);
    std::vector<std::string> expected = {Qt(QtCriticalMsg, "spi: lost"),
                                         Qt(QtWarningMsg, "spi: odd"), Qt(QtInfoMsg, "usb: start")};
    if (verbose) expected.push_back(Qt(QtDebugMsg, "spi: f: 10.000000"));
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(copy, (std::vector<std::string>{"lost\n", "odd\n", "start\n", "f: 10.000000\n"}));
  }
  RemoveLogSink(sink);
}

// A line goes out when it ends, with the module and level of its first piece; what follows a
// line break belongs to the piece that brought it.
TEST_F(LogTest, ALineBuiltOfPiecesIsOneMessage) {
  CapturedLog log;
  kSpi.Info("R%03d:%04x  ", 0, 0x1234);
  kSpi.Info("R%03d:%04x  ", 18, 0x2436);
  kSpi.Info("\n");
  kSpi.Error("Wrong number of bytes returned");
  kSpi.Info("(%d)\n", 3);
  kUsb.Info("start ");
  kSpi.Warning("end\nnext ");
  kUsb.Info("line\n");
  kSpi.Info("\n");  // an empty line is no message
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             Qt(QtInfoMsg, "spi: R000:1234  R018:2436  "),
                             Qt(QtCriticalMsg, "spi: Wrong number of bytes returned(3)"),
                             Qt(QtInfoMsg, "usb: start end"),
                             Qt(QtWarningMsg, "spi: next line"),
                         }));
}

struct Piece {
  LogLevel level;
  std::string module, text;
  bool operator==(const Piece&) const = default;
};

TEST_F(LogTest, TheOperatorsCopyKeepsTheTextAsWrittenOnlyWhileShown) {
  CapturedLog quiet;
  std::vector<Piece> shown, always;
  const int shownSink =
      AddLogSink(LogGate::kWhileShown, [&](LogLevel l, const char* m, const char* t) {
        shown.push_back({l, m, t});
      });
  const int alwaysSink =
      AddLogSink(LogGate::kAlways, [&](LogLevel l, const char* m, const char* t) {
        always.push_back({l, m, t});
      });

  kSpi.Error("lost while hidden\n");
  debugPanelShown = 1;
  kSpi.Error("I/O Error -- %s\n", "probe");
  DbugPrintf("one ");
  std::snprintf(dbgMsg, kDbgMsgSize, "R%03d:%04x  ", 112, 0x5a5a);
  DbugOut();
  debugPanelShown = 0;
  kUsb.Info("hidden again\n");

  const std::vector<Piece> whileShown = {{LogLevel::kError, "spi", "I/O Error -- probe\n"},
                                         {LogLevel::kInfo, "", "one "},
                                         {LogLevel::kInfo, "", "R112:5a5a  "}};
  EXPECT_EQ(shown, whileShown);
  ASSERT_EQ(always.size(), 5u);
  EXPECT_EQ(always.front(), (Piece{LogLevel::kError, "spi", "lost while hidden\n"}));
  EXPECT_EQ(always.back(), (Piece{LogLevel::kInfo, "usb", "hidden again\n"}));

  // A sink taken away gets nothing more; the others go on.
  RemoveLogSink(shownSink);
  debugPanelShown = 1;
  kSpi.Info("after\n");
  EXPECT_EQ(shown, whileShown);
  EXPECT_EQ(always.back(), (Piece{LogLevel::kInfo, "spi", "after\n"}));
  RemoveLogSink(alwaysSink);
}

// The shared buffer holds the longest line a writer makes; a longer one is cut, never overrun.
TEST_F(LogTest, AnOverlongMessageIsCutToTheBuffer) {
  std::string kept;
  const int sink =
      AddLogSink(LogGate::kAlways, [&](LogLevel, const char*, const char* t) { kept += t; });
  CapturedLog quiet;
  const std::string longText(3 * kDbgMsgSize, 'x');
  kSpi.Warning("%s\n", longText.c_str());
  RemoveLogSink(sink);
  EXPECT_EQ(kept, std::string(kDbgMsgSize - 1, 'x'));
}

}  // namespace
