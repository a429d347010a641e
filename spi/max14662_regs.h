// The MAX14662 octal switch as this board wires it: one 8-bit register, bit n closing switch n,
// shifted in MSB first and latched when its chip select rises. What each switch does here:
// the pattern generator's reset and pattern select, the rate divider's reset, and the
// clock-source pair (exactly one of the two closed). spi/max14662.h keeps the image and
// sends it.
#pragma once

namespace max14662 {

constexpr int kRegisterMask = 0xFF;

constexpr int kPatternReset = 0x01;   // pattern generator reset, pulsed
constexpr int kPatternSelect = 0x02;  // closed: the second pattern
constexpr int kDividerReset = 0x04;   // rate divider reset, pulsed

constexpr int kClockSourceMask = 0x30;
constexpr int kClockInternal = 0x10;  // the synthesizer clocks the pattern generator
constexpr int kClockExternal = 0x20;  // the external clock input does

static_assert((kClockInternal | kClockExternal) == kClockSourceMask);
static_assert(((kPatternReset | kPatternSelect | kDividerReset) & kClockSourceMask) == 0 &&
                  (kPatternReset & (kPatternSelect | kDividerReset)) == 0 &&
                  (kPatternSelect & kDividerReset) == 0,
              "each switch has its own bit");

}  // namespace max14662
