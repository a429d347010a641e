// A test tool: the same frequency change made on the panel, as an operator types it into the
// frequency field, on the simulated board, with the transfers of that change alone traced.
// The remote-control tests compare its trace with the one of the same change made remotely.
//   prbs_panel_change TRACE_FILE GHZ    (run in a folder holding clockregistry.csv)
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "core/runtime.h"
#include "app/shell.h"
#include "sim/sim_board.h"
#include "spi/bus.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "usb/connection.h"
#include "usb/ft_driver.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: prbs_panel_change TRACE_FILE GHZ\n", stderr);
    return 2;
  }
  QCoreApplication app(argc, argv);
  UseVirtualClock(true);  // the waits still happen in order; only their length is virtual
  CmtNewLock("", 0, &busLock);
  sim::SimBoard board('C');
  SetFtDriver(&board);
  RegisterAllCallbacks();
  if (LoadAndPreparePanels() < 0) return 1;
  FireTimer(panelMain, PANELMAIN_TIMER);  // the supervisor's bring-up, as at a start
  if (usb_connectQ() != 1) {
    std::fputs("prbs_panel_change: the simulated board was not brought up\n", stderr);
    return 1;
  }
  if (!OpenFtTrace(argv[1])) return 1;
  OperatorSetValue(panelMain, PANELMAIN_FREQUENCY, std::atof(argv[2]), true);
  CloseFtTrace();
  closeUsb();
  SetFtDriver(nullptr);
  return 0;
}
