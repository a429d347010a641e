// The bridge's configuration EEPROM: a valid 128-word image with the board's descriptor
// strings, its checksum and its user area.
#include <algorithm>

#include "sim/chips.h"
#include "usb/ee_layout.h"

namespace sim {

namespace {

// Builds a 128-word configuration image in memory and serves it by word, by byte, as decoded
// strings and as a user area. The constructor lays the strings end to end through PutString, then
// sets the checksum. UserArea() lends out a copy of the area, and mirrorStart_ records that edits
// to it may be pending. The other accessors call Sync() before they touch the words, so those
// edits are folded in first.
constexpr const char* kManufacturer = "ZORV";
constexpr uint16_t kVendor = 0x0403;
constexpr uint16_t kProduct = 0x6014;  // single-channel high-speed bridge
constexpr uint16_t kRelease = 0x0900;

// Writes one string descriptor at byte offset `at` and points header bytes `pointer` and
// `pointer + 1` at it. Returns the byte offset after it.
int PutString(std::array<uint16_t, BridgeEeprom::kWords>& w, int pointer, int at,
              const std::string& s) {
  const int length = 2 + 2 * static_cast<int>(s.size());
  const int word = pointer / 2;  // pointer bytes are even: low byte offset, high byte length
  // For "ZORV" at 0xA0 the length is 2 + 2 * 4 = 10, so word 7 becomes 0x0AA0, word 80 becomes
  // 0x030A and the next string starts at 0xAA. The offset has to fit in the low byte, or it would
  // run into the length.
  w[word] = static_cast<uint16_t>((length << 8) | at);
  w[at / 2] = static_cast<uint16_t>(0x0300 | length);
  for (size_t i = 0; i < s.size(); ++i) {
    // The cast stops a negative char from being sign-extended into the high byte.
    w[at / 2 + 1 + i] = static_cast<uint8_t>(s[i]);
  }
  return at + length;
}

}  // namespace

BridgeEeprom::BridgeEeprom(char variant, const char* serial)
    : BridgeEeprom(std::string("ZORV_KELDOR") + variant, serial ? serial : "") {}

BridgeEeprom::BridgeEeprom(const std::string& description, const std::string& serial,
                           int stringStart) {
  words_.fill(0);
  words_[0] = 0x0000;  // UART mode, D2XX driver
  words_[1] = kVendor;
  words_[2] = kProduct;
  words_[3] = kRelease;
  words_[4] = 0x3280;   // bus powered, 100 mA
  words_[5] = 0x0008;   // use the serial number string
  words_[6] = 0x0000;   // drive strengths
  words_[15] = 0x0056;  // EEPROM type 93C56
  // The strings must fit between byte 0xA0 and the checksum word: 94 bytes, three headers.
  const size_t room = (2 * ee_layout::kChecksumWord - ee_layout::kUsualStringStart) / 2 - 3;
  std::string product = description.substr(0, std::min(description.size(), room - 4));
  // The product was cut to room - 4, so this subtraction cannot wrap below zero. With room at 44,
  // a 12-character product leaves 28 characters for the serial.
  std::string ser = serial.substr(0, std::min(serial.size(), room - 4 - product.size()));
  // PutString addresses whole words, so an odd start, or one inside the header, falls back to the
  // usual one.
  int at = stringStart >= ee_layout::kHeaderBytes && stringStart % 2 == 0
               ? stringStart
               : ee_layout::kUsualStringStart;
  at = PutString(words_, 0x0E, at, kManufacturer);
  at = PutString(words_, 0x10, at, product);
  PutString(words_, 0x12, at, ser);
  FixChecksum();
}

void BridgeEeprom::Sync() const {
  if (mirrorStart_ < 0) return;
  const ee_layout::UserArea ua = ee_layout::FindUserArea(words_.data());
  if (ua.ok && ua.start == mirrorStart_) {
    // The caller may have resized the vector: extra bytes are ignored, and a shorter one leaves
    // the rest of the area as it was.
    const int n = std::min(static_cast<int>(userArea_.size()), ua.size);
    bool changed = false;
    for (int i = 0; i < n; ++i) {
      const int byte = ua.start + i;
      uint16_t& w = words_[byte / 2];
      const uint16_t next = (byte & 1) ? static_cast<uint16_t>((w & 0x00FF) | userArea_[i] << 8)
                                       : static_cast<uint16_t>((w & 0xFF00) | userArea_[i]);
      changed |= next != w;
      w = next;
    }
    // Without a change the checksum stays as it is, so merely looking at the user area does not
    // repair a wrong one set through SetWord().
    if (changed) words_[ee_layout::kChecksumWord] = ee_layout::Checksum(words_.data());
  }
  // From here on, edits through the old reference are no longer picked up; call UserArea() again
  // before changing more.
  mirrorStart_ = -1;
}

uint16_t BridgeEeprom::Word(int offset) const {
  Sync();
  return (offset >= 0 && offset < kWords) ? words_[offset] : 0xFFFF;
}

void BridgeEeprom::SetWord(int offset, uint16_t value) {
  // Pending edits go in first; folded later, they would recompute the checksum over a raw value
  // written here.
  Sync();
  if (offset >= 0 && offset < kWords) words_[offset] = value;
}

std::vector<uint8_t> BridgeEeprom::Image() const {
  Sync();
  std::vector<uint8_t> bytes(2 * kWords);
  for (int i = 0; i < kWords; ++i) {
    bytes[2 * i] = words_[i] & 0xFF;
    bytes[2 * i + 1] = words_[i] >> 8;
  }
  return bytes;
}

std::vector<uint8_t>& BridgeEeprom::UserArea() {
  Sync();
  const ee_layout::UserArea ua = ee_layout::FindUserArea(words_.data());
  userArea_.clear();
  if (ua.ok) {
    const std::vector<uint8_t> bytes = Image();
    userArea_.assign(bytes.begin() + ua.start, bytes.begin() + ua.start + ua.size);
    // Set only after Image(), whose Sync() would otherwise reset it and lose later edits. Without
    // a valid layout it stays -1, and edits to the empty vector go nowhere.
    mirrorStart_ = ua.start;
  }
  return userArea_;
}

int BridgeEeprom::UserAreaSize() const {
  Sync();
  const ee_layout::UserArea ua = ee_layout::FindUserArea(words_.data());
  return ua.ok ? ua.size : 0;
}

int BridgeEeprom::UserAreaStart() const {
  Sync();
  return ee_layout::FindUserArea(words_.data()).start;
}

bool BridgeEeprom::WriteUserArea(const uint8_t* data, int length) {
  Sync();
  const ee_layout::UserArea ua = ee_layout::FindUserArea(words_.data());
  // Data that is too long is refused whole, before a byte is written.
  if (!ua.ok || length > ua.size) return false;
  for (int i = 0; i < length; ++i) {
    const int byte = ua.start + i;
    uint16_t& w = words_[byte / 2];
    w = (byte & 1) ? static_cast<uint16_t>((w & 0x00FF) | data[i] << 8)
                   : static_cast<uint16_t>((w & 0xFF00) | data[i]);
  }
  FixChecksum();
  return true;
}

bool BridgeEeprom::ChecksumValid() const {
  Sync();
  return ee_layout::ChecksumValid(words_.data());
}

void BridgeEeprom::FixChecksum() {
  Sync();
  words_[ee_layout::kChecksumWord] = ee_layout::Checksum(words_.data());
}

std::string BridgeEeprom::Description() const {
  Sync();
  return ee_layout::DecodeString(words_.data(), ee_layout::kProduct);
}

std::string BridgeEeprom::Manufacturer() const {
  Sync();
  return ee_layout::DecodeString(words_.data(), ee_layout::kManufacturer);
}

std::string BridgeEeprom::Serial() const {
  Sync();
  return ee_layout::DecodeString(words_.data(), ee_layout::kSerial);
}

}  // namespace sim
