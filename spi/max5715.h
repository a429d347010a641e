// The MAX5715 DAC's protocol unit: the words (max5715_regs.h), the voltage-to-code rules and
// the writes on its chip select. The panel callbacks that decide what to write live in
// signal/dac.h.
#pragma once

#include <array>
#include <cstdint>

#include "spi/max5715_regs.h"

namespace max5715 {

using Word = std::array<uint8_t, kWordBytes>;

// Write code and update output: channel (its low two bits) and the code's low 12 bits.
Word CodeWord(int channel, int code);
// The same with the whole address nibble, for the debug panel's raw writer.
Word AddressedCodeWord(int address, int code);
// A single write's frame: the word and the trailing zero byte.
std::array<uint8_t, kSingleFrameBytes> SingleFrame(const Word& word);

// The start-up words, in the order they go out.
constexpr Word kResetWord{kCmdSoftwareReset, 0x00, 0x00};
constexpr Word kPowerUpWord{kCmdPower, kPowerAllChannels, kPowerNormal};
constexpr Word kReferenceWord{kCmdReference | kRefInternal4096AlwaysOn, 0x00, 0x00};
constexpr double kResetSettleSeconds = 0.01;

// The code of a voltage on a device of the given full scale, for a single write: clamped to
// 0 (also for not-a-number) and to the top code.
int CodeForVolts(float volts, float fullScale);
// The code of one burst sample. The burst clamps to the float just above 4.095 V (the literal
// 4.095f rounds below it and would make the top code unreachable), so its top code is 4095 as
// for a single write.
int BurstCode(float volts);

}  // namespace max5715

// Full scale of each DAC device, one entry per four channels.
extern const float dacFullScale[1];

// Reset, power-up and reference, as the bring-up sends them.
int dac_init();
// One channel's voltage (0 V to full scale). Values from 100 on are raw codes plus 100 (the
// debug panel's raw entry): not clamped, only their low 12 bits reach the word.
void dac_write(int channel, float value);
// Sends the values to one channel in a single burst. False when there is no device to send to
// (wrt_SPI_F); true otherwise.
bool dac_write_F(int channel, const float* values, int count);
// A raw code to any address nibble (the first argument is unused).
void max5715_dac_write(int unused, int address, int code);
