// Noticing a USB device being plugged in, so that the supervisor looks for the board at once
// instead of at its next tick.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QFileSystemWatcher;

// Watches the USB device folder (/dev/bus/usb: one folder per bus, one node per device): a node
// made, removed or given its access rights (udev sets them just after the node appears) calls
// onChange once on the next pass of the event loop, however many changes came together. Where
// the folder does not exist (no USB, a container) nothing is watched and the tick alone finds
// the board.
class DeviceWatch : public QObject {
 public:
  explicit DeviceWatch(std::function<void()> onChange, const QString& root = "/dev/bus/usb");
  ~DeviceWatch() override;
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;
  bool Active() const;

 private:
  void Rescan();
  void Changed();

  QString root_;
  std::function<void()> onChange_;
  QFileSystemWatcher* watcher_ = nullptr;
  bool pending_ = false;
};
