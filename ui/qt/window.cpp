// The window side's entry points (window.h).
#include "ui/qt/window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "ui/qt/history_window.h"
#include "ui/qt/list_window.h"
#include "ui/qt/view.h"

namespace {

QtMessageHandler gQtHandler = nullptr;

// Qt ends the program (abort, status 134) when no platform plugin can open a display. While
// the application object is made, that end is turned into a sentence and exit status 1.
void ExplainMissingDisplay(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (gQtHandler) gQtHandler(type, context, msg);
  if (type != QtFatalMsg) return;
  std::fputs(
      "prbsgen: no display to open the window on. Start it in a desktop session or set DISPLAY "
      "or WAYLAND_DISPLAY; without a screen (over SSH, in a service) run it with --headless, "
      "under remote control with --scpi (see 'prbsgen --help').\n",
      stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

QCoreApplication* MakeApplication(int& argc, char** argv, const char* desktopFileName) {
  QGuiApplication::setDesktopFileName(desktopFileName);
  gQtHandler = qInstallMessageHandler(ExplainMissingDisplay);
  auto* app = new QApplication(argc, argv);
  qInstallMessageHandler(gQtHandler);
  QApplication::setWindowIcon(ProgramIcon(":/icons"));
  return app;
}

void CallAfterFirstPaintFn(int panel, void (*fn)()) {
  CallAfterFirstPaint(panel, fn);
}

void BringPanelToFront(int panel) {
  BringToFront(ViewWindow(panel));
}

void CloseModals() {
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (!modal->close()) break;
  }
}

bool OpenUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

const WindowHooks kHooks{MakeApplication,   AttachQtView,   CallAfterFirstPaintFn,
                         BringPanelToFront, CloseModals,    ShowHistoryWindow,
                         SaveHistoryPng,    ShowListWindow, OpenUrl};

}  // namespace

const WindowHooks* prbsgen_window_hooks() {
  return &kHooks;
}

// The icon the package installs into the theme is this same picture, rendered at build time in
// the sizes a window manager asks for: taken from the program itself, without searching the
// icon themes and without Qt's SVG icon engine, which cost a start several ms. Each file is
// read by Qt's own PNG reader, named, rather than guessed at by asking every image plugin.
QIcon ProgramIcon(const QString& folder) {
  QIcon icon;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({"prbsgen-*.png"}, QDir::Files)) {
    QImageReader reader(dir.filePath(name), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

void BringToFront(QWidget* window) {
  if (!window) return;
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}
