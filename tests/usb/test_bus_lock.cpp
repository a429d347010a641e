// The bus lock's guard: held from construction until released or out of scope, released once
// only, so that a second release can never free the lock another thread holds by then.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/runtime.h"
#include "usb/bus_lock.h"

namespace {

class BusLockGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (busLock <= 0) {
      ASSERT_EQ(CmtNewLock("", 0, &busLock), 0);
    }
  }
  // Waits (on progress, not on time) until n threads queue for the lock.
  static void AwaitWaiters(int n) {
    while (CmtLockWaiters(busLock) != n) std::this_thread::yield();
  }
};

TEST_F(BusLockGuardTest, AnotherThreadGetsTheBusOnlyAfterTheRelease) {
  std::atomic<bool> got{false};
  BusLockGuard bus;
  auto other = std::async(std::launch::async, [&] {
    BusLockGuard mine;
    got = true;
  });
  AwaitWaiters(1);
  EXPECT_FALSE(got);
  bus.Release();
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(got);
}

TEST_F(BusLockGuardTest, TheEndOfTheScopeReleases) {
  { BusLockGuard bus; }
  auto other = std::async(std::launch::async, [] { BusLockGuard mine; });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(BusLockGuardTest, ASecondReleaseLeavesTheNextHolderAlone) {
  std::promise<void> letGo;
  std::future<void> letGoSeen = letGo.get_future();
  std::promise<void> holding;
  std::future<void> holdingSeen = holding.get_future();
  std::future<void> holder;
  {
    BusLockGuard bus;
    holder = std::async(std::launch::async, [&] {
      BusLockGuard mine;
      holding.set_value();
      letGoSeen.wait();
    });
    AwaitWaiters(1);
    bus.Release();
    holdingSeen.wait();
    bus.Release();  // again, and once more at the end of the scope: neither may free it
  }
  auto third = std::async(std::launch::async, [] { BusLockGuard mine; });
  // The third queues behind the holder, whose lock is still taken; had a second release freed
  // it, the third would get through at once.
  while (CmtLockWaiters(busLock) != 1 &&
         third.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    std::this_thread::yield();
  }
  EXPECT_NE(third.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  letGo.set_value();
  ASSERT_EQ(holder.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(third.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
