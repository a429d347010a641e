// Where the user area of the bridge's EEPROM lies.
//
// What is known about the image of this single-channel high-speed part (FT232H-class, 93C56,
// 256 bytes), from the open-source library's EEPROM builder/decoder and from images written
// by the vendor's tools:
//   - bytes 0x0E/0x0F, 0x10/0x11, 0x12/0x13 hold, for the manufacturer, product and serial
//     strings, the byte address of the USB string descriptor in the image and its length in
//     bytes including the 2-byte descriptor header (length, 0x03);
//   - the configuration header itself ends before byte 0x20 (the chip-type byte is 0x1E);
//   - in a 256-byte EEPROM the tools write the strings from byte 0xA0 on, back to back;
//   - word 127 holds the checksum over words 0..126, and every word up to 126 is covered.
// All of this is verified against those sources. The vendor's user-area rule is documented
// for 128-byte EEPROMs only: the user area starts right after the serial-number string and
// runs to the end of the free space. For 256-byte EEPROMs the vendor's note describes another
// arrangement that could not be consulted; the open library treats the words between the
// header and the string area as the free space for user data when the strings sit in the
// upper half. That is the rule used here, and it is NOT verified against the vendor driver:
//   - strings in the upper half (all of them at byte 0x80 or above, the usual layout): the
//     user area is the words from the end of the header up to the first string;
//   - strings placed low (right after the header, as in a 128-byte layout): the user area is
//     the words after the last string up to the checksum word.
// Either way the user area never overlaps a string descriptor, the header or the checksum, so
// programming the descriptors (words 97 and 99-104 with the usual strings) leaves it intact.
#include "usb/ee_layout.h"

#include <algorithm>

namespace ee_layout {

namespace {

int Byte(const uint16_t* words, int offset) {
  const uint16_t w = words[offset / 2];
  return (offset & 1) ? (w >> 8) : (w & 0xFF);
}

}  // namespace

uint16_t Checksum(const uint16_t* words) {
  uint16_t sum = 0xAAAA;
  for (int i = 0; i < kChecksumWord; ++i) {
    sum ^= words[i];
    sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
  }
  return sum;
}

bool ChecksumValid(const uint16_t* words) {
  return Checksum(words) == words[kChecksumWord];
}

bool FindString(const uint16_t* words, StringId id, StringDesc* out) {
  const int pointerByte = 0x0E + 2 * static_cast<int>(id);
  StringDesc d;
  d.offset = Byte(words, pointerByte);
  d.length = Byte(words, pointerByte + 1);
  *out = StringDesc{};
  if (d.length == 0) return true;  // no such string
  if (d.length < 2 || (d.length & 1) || (d.offset & 1)) return false;
  if (d.offset < kHeaderBytes || d.offset + d.length > 2 * kChecksumWord) return false;
  // The descriptor's own header: its length, then the string descriptor type.
  if (Byte(words, d.offset) != d.length || Byte(words, d.offset + 1) != 0x03) return false;
  *out = d;
  return true;
}

std::string DecodeString(const uint16_t* words, StringId id) {
  StringDesc d;
  if (!FindString(words, id, &d) || d.length == 0) return "";
  std::string s;
  for (int off = d.offset + 2; off < d.offset + d.length; off += 2) {
    s += static_cast<char>(Byte(words, off));  // UTF-16LE; the program's strings are ASCII
  }
  return s;
}

bool FactoryWord(int word) {
  return word == kModelWord || (word >= kSerialFirstWord && word <= kSerialLastWord);
}

bool OwnedByte(const uint16_t* words, int byte) {
  if (byte < kHeaderBytes || byte >= 2 * kChecksumWord || FactoryWord(byte / 2)) return true;
  for (StringId id : {kManufacturer, kProduct, kSerial}) {
    StringDesc d;
    if (!FindString(words, id, &d)) return true;
    if (d.length > 0 && byte >= d.offset && byte < d.offset + d.length) return true;
  }
  return false;
}

UserArea FindUserArea(const uint16_t* words) {
  UserArea ua;
  int first = 2 * kChecksumWord;  // lowest string start
  int last = kHeaderBytes;        // end of the highest string
  bool any = false;
  for (StringId id : {kManufacturer, kProduct, kSerial}) {
    StringDesc d;
    if (!FindString(words, id, &d)) return ua;
    if (d.length == 0) continue;
    any = true;
    first = std::min(first, d.offset);
    last = std::max(last, d.offset + d.length);
  }
  if (!any) return ua;  // an unprogrammed header describes no strings
  if (first >= 0x80) {
    // From the end of the header up to the first string (or factory word, with strings
    // that begin above word 97).
    ua.start = kHeaderBytes;
    int end = kHeaderBytes;
    while (end < first && !OwnedByte(words, end)) end += 2;
    ua.size = end - kHeaderBytes;
  } else {
    // The longest free run from the end of the last string on (even: offsets and lengths
    // are); the first of equal ones.
    ua.start = last;
    ua.size = 0;
    for (int at = last; at < 2 * kChecksumWord;) {
      if (OwnedByte(words, at)) {
        at += 2;
        continue;
      }
      int end = at;
      while (end < 2 * kChecksumWord && !OwnedByte(words, end)) end += 2;
      if (end - at > ua.size) {
        ua.start = at;
        ua.size = end - at;
      }
      at = end;
    }
  }
  ua.ok = ua.size >= 0;
  if (!ua.ok) ua.size = 0;
  return ua;
}

std::vector<WordWrite> WriteOrder(const uint16_t* from, const uint16_t* to) {
  std::vector<WordWrite> writes;
  uint16_t now[kWords];
  std::copy(from, from + kWords, now);
  // A source whose checksum is already wrong (a write cut short before) gets the checksum of
  // what it holds first, so that it is valid again after one write.
  bool changes = false;
  for (int i = 0; i < kChecksumWord; ++i) changes |= now[i] != to[i];
  if (changes && !ChecksumValid(now)) {
    now[kChecksumWord] = Checksum(now);
    writes.push_back({kChecksumWord, now[kChecksumWord]});
  }
  for (int i = 0; i < kChecksumWord; ++i) {
    if (now[i] == to[i]) continue;
    now[i] = to[i];
    writes.push_back({i, to[i]});
    const uint16_t sum = Checksum(now);
    if (sum != now[kChecksumWord]) {
      now[kChecksumWord] = sum;
      writes.push_back({kChecksumWord, sum});
    }
  }
  if (now[kChecksumWord] != to[kChecksumWord]) writes.push_back({kChecksumWord, to[kChecksumWord]});
  return writes;
}

}  // namespace ee_layout
