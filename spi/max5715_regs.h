// The MAX5715 quad 12-bit DAC as this program drives it: the 24-bit command word (command
// nibble and channel address, then the code in bits 15:4 of the data field, MSB first), the
// commands it sends, and what each channel controls on this board. Writers take them from
// here; spi/max5715.h builds the words.
#pragma once

namespace max5715 {

// ---- the word: byte 0 = command | address, bytes 1-2 = code << 4 ---------------------------
constexpr int kWordBytes = 3;
constexpr int kAddressMask = 0x0F;  // the address nibble of byte 0
constexpr int kChannelMask = 0x03;  // channels A-D
constexpr int kCodeBits = 12;
constexpr int kCodeShift = 4;  // the code sits left-aligned in the 16 data bits
constexpr int kCodeMax = (1 << kCodeBits) - 1;
constexpr int kCodeSteps = 1 << kCodeBits;  // codes per full scale

// ---- commands (byte 0, before the address) ---------------------------------------------------
constexpr int kCmdCodeLoad = 0x30;  // write the channel's code and update its output at once
constexpr int kCmdPower = 0x40;     // power mode of the channels selected in byte 1
constexpr int kCmdSoftwareReset = 0x51;
constexpr int kCmdReference = 0x70;  // | a reference choice below

// kCmdPower: byte 1 selects channels (bit n = channel n), byte 2 holds the mode.
constexpr int kPowerAllChannels = 0x0F;
constexpr int kPowerNormal = 0x00;

// kCmdReference: the internal 4.096 V reference, kept on whatever the channels do.
constexpr int kRefInternal4096AlwaysOn = 0x07;
// Full scale with that reference.
constexpr float kFullScaleVolts = 4.096f;

// A single code write goes out as one frame of the word and one trailing zero byte, as the
// board has always been written (the DAC ignores a partial word when its select rises).
constexpr int kSingleFrameBytes = kWordBytes + 1;

// ---- channels on this board --------------------------------------------------------------
constexpr int kChPhaseShift = 0;         // data output's phase shift
constexpr int kChAmplitude = 1;          // data output's amplitude
constexpr int kChPhaseShiftDelayed = 2;  // delayed data output's phase shift
constexpr int kChAmplitudeDelayed = 3;   // delayed data output's amplitude

}  // namespace max5715
