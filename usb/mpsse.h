// The bridge's MPSSE command opcodes: the one list that the frame builder on the host side
// and the simulated bridge's command engine both use, so the two can never disagree on what
// a byte means.
#pragma once

#include <cstdint>

namespace mpsse {

// Data shifting. Bit 0 of an opcode shifts data out on the falling edge, bit 2 samples data in
// on the falling edge (clear: rising), bit 4 writes, bit 5 reads.
constexpr uint8_t kBytesOut = 0x11;  // bytes out on the falling edge, MSB first
constexpr uint8_t kBytesIn = 0x21;   // bytes in on the rising edge, MSB first, nothing out
// Both take a 16-bit length field holding the byte count less one.
constexpr uint32_t kMaxShiftBytes = 65536;

// GPIO: each port byte is set with a value and a direction (1 = output) or read back.
constexpr uint8_t kSetLow = 0x80;   // lines 0-7: value, direction
constexpr uint8_t kGetLow = 0x81;   // answers one byte: the levels of lines 0-7
constexpr uint8_t kSetHigh = 0x82;  // lines 8-15: value, direction
constexpr uint8_t kGetHigh = 0x83;  // answers one byte: the levels of lines 8-15

// Set-up.
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kClockDivisor = 0x86;  // followed by the divisor, low byte first
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kDivideBy5Off = 0x8A;  // 60 MHz master clock
constexpr uint8_t kDivideBy5On = 0x8B;   // 12 MHz master clock, as the older bridges
constexpr uint8_t kThreePhaseOn = 0x8C;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kAdaptiveOn = 0x96;
constexpr uint8_t kAdaptiveOff = 0x97;

// The bridge's answer to an opcode it does not know: this byte, then the opcode.
constexpr uint8_t kBadCommand = 0xFA;

}  // namespace mpsse
