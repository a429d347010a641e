// Layout of the bridge's 128-word configuration EEPROM as far as the program needs it: the
// string descriptors, the checksum, and where the user area lies. Pure functions over an image
// held as 128 words (word i = bytes 2i and 2i+1, low byte first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ee_layout {

constexpr int kWords = 128;
constexpr int kBytes = 2 * kWords;
constexpr int kChecksumWord = kWords - 1;
// The configuration header of this part ends before byte 0x20; no string may start inside it.
constexpr int kHeaderBytes = 0x20;
// Where the configuration tools put the first string descriptor in a 256-byte EEPROM.
constexpr int kUsualStringStart = 0xA0;
// The words factory programming writes whatever the layout: the model letter of the product
// string and the six serial characters, where the usual layout has them.
constexpr int kModelWord = 97;
constexpr int kSerialFirstWord = 99;
constexpr int kSerialLastWord = 104;
// The user area must hold the settings image and its seal; a smaller one is not written.
constexpr int kMinUserArea = 60;

enum StringId { kManufacturer = 0, kProduct = 1, kSerial = 2 };

// One string descriptor as the header points to it: byte offset of its 2-byte descriptor
// header in the image and its length in bytes including that header. Absent: length 0.
struct StringDesc {
  int offset = 0;
  int length = 0;
};

struct UserArea {
  bool ok = false;  // false: the header does not describe a usable string layout
  int start = 0;    // first byte of the user area in the image
  int size = 0;     // bytes
};

// The FTDI checksum over words 0..126 (start 0xAAAA; xor each word, rotate left by one).
uint16_t Checksum(const uint16_t* words);
bool ChecksumValid(const uint16_t* words);

// The descriptor of one string; false when the pointer/length bytes are malformed (odd,
// inside the header, past the checksum, or not a string descriptor at that place).
bool FindString(const uint16_t* words, StringId id, StringDesc* out);
std::string DecodeString(const uint16_t* words, StringId id);  // "" when absent or malformed

// Whether factory programming writes this word (kModelWord, kSerialFirstWord..kSerialLastWord).
bool FactoryWord(int word);
// Whether a byte of the image belongs to something other than the user area: the header, a
// string descriptor, a factory word or the checksum. A malformed header owns everything.
bool OwnedByte(const uint16_t* words, int byte);

// The user area of the image (see ee_layout.cpp for the rule and how far it is verified). It
// never holds a byte that OwnedByte names.
UserArea FindUserArea(const uint16_t* words);

// One EEPROM word write.
struct WordWrite {
  int word;
  uint16_t value;
};

// The writes that take the EEPROM from image `from` to image `to` (whose checksum word the
// caller has set). A single checksum word cannot be kept right while other words change one
// at a time, so every changed word is followed at once by the checksum of the image as it then
// stands: a cut anywhere leaves the checksum wrong over at most one word, and the image after
// any complete pair is valid. A source whose checksum is wrong gets its own checksum first.
// Words are written in ascending order; a checksum write that would store what the word
// already holds is left out.
std::vector<WordWrite> WriteOrder(const uint16_t* from, const uint16_t* to);

}  // namespace ee_layout
