// The USB device watch on a folder laid out as /dev/bus/usb is: a device node appearing in a bus
// folder, or a bus folder appearing, is reported once per burst; a missing root watches nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <filesystem>
#include <string>

#include "app/device_watch.h"

namespace {

class DeviceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "/tmp/prbs_usbroot_XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = QString::fromStdString(name);
    ASSERT_TRUE(QDir(root_).mkdir("001"));
  }
  void TearDown() override { std::filesystem::remove_all(root_.toStdString()); }

  // Runs the event loop until the watch has reported more than `calls` changes, at most 10 s
  // (the kernel's notification arrives at once; the bound only keeps a broken watch from
  // hanging the suite). Then one more pass, so that a second report of the same burst shows.
  void WaitBeyond(int calls) {
    const QDeadlineTimer deadline(10000);
    while (calls_ <= calls && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QCoreApplication::processEvents();
  }
  static void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QString root_;
  int calls_ = 0;
};

TEST_F(DeviceWatchTest, ANewDeviceOrBusIsReportedOncePerBurst) {
  DeviceWatch watch([this] { ++calls_; }, root_);
  ASSERT_TRUE(watch.Active());

  // A device node and its access rights set right after, as udev does: one report.
  Touch(root_ + "/001/004");
  ASSERT_TRUE(QFile::setPermissions(root_ + "/001/004", QFileDevice::ReadOwner));
  WaitBeyond(0);
  EXPECT_EQ(calls_, 1);

  // A bus that was not there at the start is watched from when it appears.
  ASSERT_TRUE(QDir(root_).mkdir("002"));
  WaitBeyond(1);
  EXPECT_EQ(calls_, 2);
  Touch(root_ + "/002/001");
  WaitBeyond(2);
  EXPECT_EQ(calls_, 3);
}

TEST_F(DeviceWatchTest, AMissingFolderWatchesNothing) {
  DeviceWatch watch([this] { ++calls_; }, root_ + "/absent");
  EXPECT_FALSE(watch.Active());
}

}  // namespace
