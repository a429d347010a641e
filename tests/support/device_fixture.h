// The transport's test fixture, without panels: virtual clock, bus lock, a simulated board
// installed as the driver, the state of the levels up to usb back at its load values, the
// operator's copy of the message log kept by a test sink (as the debug panel keeps it, only
// while it is shown), and notices answered as cancelled unless a test installs its own.
// OpenDevice() lists and opens the board as the supervisor's bring-up starts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/notice.h"
#include "core/runtime.h"
#include "sim/sim_board.h"
#include "usb/connection.h"

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(true);
    if (busLock <= 0) CmtNewLock("", 0, &busLock);
    SetNoticeHook({});
    board_ = MakeBoard(Variant());
    SetFtDriver(board_.get());
    ResetLogState();
    ResetConnectionState();
    logSink_ = AddLogSink(LogGate::kWhileShown, [this](LogLevel, const char*, const char* text) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_ += text;
    });
  }

  void TearDown() override {
    RemoveLogSink(logSink_);
    closeUsb();
    SetFtDriver(nullptr);
    board_.reset();
    debugPanelShown = 0;
  }

  // The board variant a test class starts with.
  virtual char Variant() const { return 'C'; }
  // The simulated board a test class runs on (a subclass may add behaviour of its own).
  virtual std::unique_ptr<sim::SimBoard> MakeBoard(char variant) {
    return std::make_unique<sim::SimBoard>(variant);
  }

  // Lists and opens the board as the bring-up does, and forgets the transfers so far.
  void OpenDevice() {
    ASSERT_EQ(usb_aliveQ(), 1);
    ASSERT_EQ(init_usb(), 1);
    SetHandle(OpenedHandle());
    board_->ClearLogs();
  }

  // Shows the operator's copy of the log (as if the debug panel were open).
  void ShowLog() { debugPanelShown = 1; }
  // What the operator's copy kept.
  std::string Log() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }

  sim::SimBoard& board() { return *board_; }

 private:
  std::unique_ptr<sim::SimBoard> board_;
  int logSink_ = 0;
  mutable std::mutex logMutex_;
  std::string log_;
};
