// The rate divider's protocol unit (rate_divider_regs.h): its byte, the translator around the
// write, the image of what was written and the read-back. The pattern buttons' callbacks live
// in signal/pattern.h.
#pragma once

#include <cstdint>

#include "spi/rate_divider_regs.h"

namespace ratediv {

// The byte that goes out for a divisor: its low eight bits.
uint8_t DivisorByte(int value);

}  // namespace ratediv

// The divisor last written to a slot (0 before any, and for a slot outside 0-1).
int RateDivisor(int slot);

// Back to the values the program starts with (tests call it between cases).
void ResetRateDividerState();
// Writes the divisor through the translator and keeps it in the slot's image; a slot outside
// 0-1 is refused on the message log.
void setRateDivisor(int slot, int value);
// Reads the divider back, shows it on the message log, then writes the image again.
void rateDivDump();
