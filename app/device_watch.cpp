// Watching the USB device folder through the kernel's file notifications (QFileSystemWatcher).
#include "app/device_watch.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QTimer>
#include <utility>

DeviceWatch::DeviceWatch(std::function<void()> onChange, const QString& root)
    : root_(root), onChange_(std::move(onChange)) {
  if (!QDir(root_).exists()) return;
  watcher_ = new QFileSystemWatcher(this);
  QObject::connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& d) {
    if (d == root_) Rescan();  // a bus came or went
    Changed();
  });
  Rescan();
}

DeviceWatch::~DeviceWatch() = default;

bool DeviceWatch::Active() const {
  return watcher_ && !watcher_->directories().isEmpty();
}

void DeviceWatch::Rescan() {
  QStringList wanted{root_};
  for (const QString& bus : QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    wanted << root_ + "/" + bus;
  }
  const QStringList watched = watcher_->directories();
  QStringList gone;
  for (const QString& d : watched) {
    if (!wanted.contains(d)) gone << d;
  }
  if (!gone.isEmpty()) watcher_->removePaths(gone);
  QStringList added;
  for (const QString& d : wanted) {
    if (!watched.contains(d)) added << d;
  }
  if (!added.isEmpty()) watcher_->addPaths(added);
}

void DeviceWatch::Changed() {
  // A plug-in comes as a burst (the node, then its owner, mode and access list): one call.
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    onChange_();
  });
}
