// Writing the main panel's whole configuration to the board, in an order that leaves the
// pattern generator reset after its clock and selection are final, and the divider last.

#include "board/config.h"

#include "board/apply.h"

int InitializeConfig() {
  ApplySteps(kBringUpSteps);
  return 0;
}
