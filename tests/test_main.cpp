// Test entry point: a QApplication on the offscreen platform with the Qt event loop installed
// behind the panel library, as the program has it, so the panel library and its Qt view can be
// exercised without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/qt/view.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  InstallQtEventLoop();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
