// The rate divider as this board wires it: it divides the pattern generator's clock by one
// byte, written on its chip select through a level translator that passes the bus only while
// its enable line (LINE_FXL4252_EN) is low; a read returns the byte it holds.
// spi/rate_divider.h writes and reads it.
#pragma once

namespace ratediv {

constexpr int kValueMask = 0xFF;                   // the divisor byte
constexpr double kTranslatorSettleSeconds = 0.02;  // after the translator is enabled or disabled

// The translator's enable line is active low.
constexpr int kTranslatorOn = 0;
constexpr int kTranslatorOff = 1;

// The divider slots the program keeps an image of; the board's divider is slot 1.
constexpr int kSlots = 2;
constexpr int kBoardSlot = 1;

// Divisors the pattern buttons choose.
constexpr int kEyeDivide = 8;      // eye diagram: a short repeating pattern
constexpr int kPrbs7Divide = 127;  // one PRBS7 period per divided clock

}  // namespace ratediv
