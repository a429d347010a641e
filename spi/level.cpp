/*
 * Calls one reset per unit, because some state is private to its file.
 */
#include "spi/level.h"

#include "spi/bus.h"
#include "spi/lmx2820.h"
#include "spi/max14662.h"
#include "spi/rate_divider.h"

void ResetSpiLevel() {
  ResetPinImage();
  ResetLmx2820State();
  ResetMax14662State();
  ResetRateDividerState();
}
