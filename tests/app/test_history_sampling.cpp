// What the program puts in its history, and when, on the simulated board and the virtual
// clock: the supervisor's connection and lock, the bring-up, the configured frequency and DAC
// voltages, a staircase's steps, a configuration load and a drift's burst, all from what the
// program reads and writes anyway.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "history/recorder.h"
#include "persist/settings.h"
#include "spi/max5715.h"
#include "support/board_fixture.h"
#include "support/working_folder.h"

namespace {

using history::Sample;

class HistorySampling : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(folder_.Enter("prbs_history_"));
    board().SetBoards({{'C', "ZORV_KELDORC", "SN0031"}});
  }
  void TearDown() override {
    BoardTest::TearDown();
    folder_.Leave();
  }
  static std::vector<Sample> All() { return history::Recorder().CopySince(0); }

 private:
  testsupport::WorkingFolder folder_;
};

TEST_F(HistorySampling, TheBringUpTickRecordsTheBoardItsLockAndWhatWasWritten) {
  SupervisorTick();
  const auto all = All();
  ASSERT_EQ(all.size(), 1u);
  const Sample& s = all[0];
  EXPECT_EQ(s.markers, history::kBringUp);
  EXPECT_TRUE(s.connected());
  EXPECT_TRUE(s.lockKnown());
  EXPECT_TRUE(s.locked());
  EXPECT_DOUBLE_EQ(s.frequencyGhz, MainD(PANELMAIN_FREQUENCY));
  // The DAC holds codes: the voltages recorded are those of the codes written (4.096 V / 4096).
  EXPECT_NEAR(s.amplitude[0], MainF(PANELMAIN_DATA_AMPLITUDE), 0.001);
  EXPECT_NEAR(s.amplitude[1], MainF(PANELMAIN_DATA_AMPLITUDE_DEL), 0.001);
  EXPECT_NEAR(s.phase[0], MainF(PANELMAIN_PHASE_SHIFT), 0.001);
  EXPECT_NEAR(s.phase[1], MainF(PANELMAIN_PHASE_SHIFT_DEL), 0.001);
  // The temperature is read only by the debug panel's poll: not known yet.
  EXPECT_TRUE(std::isnan(s.temperature));

  // Quiet ticks add nothing; the debug panel's poll adds the temperature it reads.
  for (int i = 0; i < 10; ++i) SupervisorTick();
  EXPECT_EQ(All().size(), 1u);
  debugPanelShown = 1;
  FireTimer(panelDebug, PANELDEBUG_TIMER_DEBUG);
  SupervisorTick();
  ASSERT_EQ(All().size(), 2u);
  EXPECT_FALSE(std::isnan(All()[1].temperature));
}

// A read cut short is no value: the debug poll's temperature and the supervisor's lock read
// put nothing into the history or the panel, and no relock follows an unread lock.
TEST_F(HistorySampling, AFailedReadIsNoTemperatureAndNoLock) {
  for (int i = 0; i < 10; ++i) SupervisorTick();
  debugPanelShown = 1;
  board().Lmx().SetTemperatureCode(0x200);  // 20.2 degrees
  FireTimer(panelDebug, PANELDEBUG_TIMER_DEBUG);
  SupervisorTick();
  std::string shown;
  GetCtrlVal(panelDebug, PANELDEBUG_TEMP_SENSOR, &shown);
  ASSERT_EQ(shown, "20.2");
  const size_t samples = All().size();
  ASSERT_NEAR(All().back().temperature, 20.2, 0.01);

  // A new temperature, read one byte short: with the previous read's low byte it would be a
  // temperature the chip never reported.
  board().Lmx().SetTemperatureCode(0x7FF);
  board().InjectShortRead(1);
  FireTimer(panelDebug, PANELDEBUG_TIMER_DEBUG);
  for (int i = 0; i < 10; ++i) SupervisorTick();
  GetCtrlVal(panelDebug, PANELDEBUG_TEMP_SENSOR, &shown);
  EXPECT_EQ(shown, "20.2");
  EXPECT_EQ(All().size(), samples);
  for (const Sample& s : All()) EXPECT_TRUE(std::isnan(s.temperature) || s.temperature < 85);

  // The synthesizer now reports no lock, but the read is cut short: the lamp, the history and
  // the relock wait for a read that came back whole.
  // (The fault goes to a tick without the presence check's marker read, which comes every
  // second tick.)
  auto markerRead = [this] {
    for (const auto& f : board().SpiLog(LINE_CS_2820)) {
      if (!f.mosi.empty() && f.mosi[0] == (0x80 | 112)) return true;
    }
    return false;
  };
  board().ClearLogs();
  SupervisorTick();
  if (!markerRead()) SupervisorTick();
  board().Lmx().SetReg(74, 0x4000);
  board().ClearLogs();
  board().InjectShortRead(1);
  SupervisorTick();
  int lamp = 0;
  GetCtrlVal(panelDebug, PANELDEBUG_LOCK, &lamp);
  EXPECT_EQ(lamp, 1);
  EXPECT_TRUE(All().back().locked());
  for (const auto& f : board().SpiLog(LINE_CS_2820)) {
    EXPECT_FALSE(!f.mosi.empty() && f.mosi[0] == 0x00) << "R0 written after an unread read";
  }
  SupervisorTick();
  GetCtrlVal(panelDebug, PANELDEBUG_LOCK, &lamp);
  EXPECT_EQ(lamp, 0);
  EXPECT_FALSE(All().back().locked());
}

TEST_F(HistorySampling, RecordingAddsNoBusTraffic) {
  SupervisorTick();
  board().ClearLogs();
  for (int i = 0; i < 20; ++i) SupervisorTick();
  // Twenty ticks: a lock read each, a marker read every second tick; nothing else.
  int lockReads = 0, markerReads = 0, other = 0;
  for (const auto& f : board().SpiLog()) {
    if (!f.mosi.empty() && f.mosi[0] == (0x80 | 74)) {
      ++lockReads;
    } else if (!f.mosi.empty() && f.mosi[0] == (0x80 | 112)) {
      ++markerReads;
    } else {
      ++other;
    }
  }
  EXPECT_EQ(lockReads, 20);
  EXPECT_EQ(markerReads, 10);
  EXPECT_EQ(other, 0);
}

TEST_F(HistorySampling, UnlockAndUnplugShowAndTheNextBringUpIsMarked) {
  SupervisorTick();
  SupervisorTick();
  board().Lmx().SetReg(74, 0x4000);  // the synthesizer reports "not locked"
  SupervisorTick();
  auto all = All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[1].connected());
  EXPECT_FALSE(all[1].locked());
  board().Unplug();
  SupervisorTick();
  SupervisorTick();
  SupervisorTick();
  all = All();
  ASSERT_GE(all.size(), 3u);
  EXPECT_FALSE(all.back().connected());
  EXPECT_FALSE(all.back().lockKnown());
  board().Plug();
  SupervisorTick();
  SupervisorTick();
  all = All();
  const auto marked = std::count_if(
      all.begin(), all.end(), [](const Sample& s) { return (s.markers & history::kBringUp) != 0; });
  EXPECT_EQ(marked, 2);
  EXPECT_TRUE(all.back().connected());
}

TEST_F(HistorySampling, AStaircaseShowsAsOneStepPerDwell) {
  SupervisorTick();
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY, 10.0);
  SetCtrlVal(panelMore, PANELMORE_END_FREQ, 10.5);
  SetCtrlVal(panelMain, PANELMAIN_FREQUENCY_STEP, 0.1);
  SetCtrlVal(panelMore, PANELMORE_STAIRCASE_INTERVAL, 2.0);
  ASSERT_EQ(OperatorClick(panelMore, PANELMORE_STAIRCASE_BUTTON), 0);
  SupervisorTick();
  const std::size_t before = All().size();
  for (int i = 0; i < 5; ++i) {
    FireTimer(panelMore, PANELMORE_STAIRCASE_TIMER);
    for (int t = 0; t < 4; ++t) SupervisorTick();
  }
  const auto all = All();
  ASSERT_EQ(all.size(), before + 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(all[before + i].frequencyGhz, 10.1 + 0.1 * i, 1e-9);
    if (i > 0) {
      // Two seconds of ticks, give or take the waits the frequency change itself takes.
      EXPECT_NEAR(all[before + i].time - all[before + i - 1].time, 2.0, 0.25);
    }
  }
}

TEST_F(HistorySampling, AConfigurationLoadIsMarkedAndADriftBurstLeavesItsSwing) {
  SupervisorTick();
  SupervisorTick();
  SupervisorTick();
  ASSERT_EQ(SaveSettings("saved.cfg"), 1);
  RestoreSettings("saved.cfg");
  SupervisorTick();
  auto all = All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].markers, history::kConfigLoad);

  // Bursts as the drift sends them: the next sample keeps the last voltage and the whole swing.
  const float burst[7] = {1.0f, 1.1f, 1.2f, 1.3f, 1.2f, 1.1f, 1.05f};
  dac_write_F(2, &burst[2], 1);  // the phase starts the interval at 1.2 V
  SupervisorTick();
  SupervisorTick();
  dac_write_F(2, burst, 7);
  dac_write_F(2, burst, 6);
  SupervisorTick();
  SupervisorTick();
  all = All();
  ASSERT_EQ(all.size(), 4u);
  // The volts the DAC's codes give (1 mV steps, rounded down), as the board puts them out.
  EXPECT_NEAR(all[3].phase[1], 1.099, 1e-6);
  EXPECT_NEAR(all[3].phaseLow[1], 0.999, 1e-6);
  EXPECT_NEAR(all[3].phaseHigh[1], 1.299, 1e-6);
}

}  // namespace
