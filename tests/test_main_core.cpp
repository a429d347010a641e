// Test entry point of the tests of core and the transport (usb, sim, spi): Qt Core alone,
// without the panel library or a view, as those levels have it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#ifdef PRBS_TEST_WITH_SIM
#include "sim/history.h"
#endif
#include "support/quiet_log.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testsupport::QuietenProgramLog();
#ifdef PRBS_TEST_WITH_SIM
  // The tests read whole sessions of the simulated board back: it keeps everything.
  sim::KeepFullHistory(true);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
