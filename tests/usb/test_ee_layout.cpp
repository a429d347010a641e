// The EEPROM layout: checksum, string descriptors and where the user area lies, on images with
// the strings at the usual place and elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "usb/ee_layout.h"

namespace {

using Image = std::array<uint16_t, ee_layout::kWords>;

// Lays strings out back to back from byte `start`, pointers in the header, checksum fixed.
Image Build(int start, const std::vector<std::string>& strings) {
  Image w{};
  w[1] = 0x0403;
  w[2] = 0x6014;
  int at = start;
  for (size_t k = 0; k < strings.size(); ++k) {
    const std::string& s = strings[k];
    if (s == "-") continue;  // absent
    const int length = 2 + 2 * static_cast<int>(s.size());
    w[7 + k] = static_cast<uint16_t>(length << 8 | at);
    w[at / 2] = static_cast<uint16_t>(0x0300 | length);
    for (size_t i = 0; i < s.size(); ++i) w[at / 2 + 1 + i] = static_cast<uint8_t>(s[i]);
    at += length;
  }
  w[127] = ee_layout::Checksum(w.data());
  return w;
}

const std::vector<std::string> kStrings = {"ZORV", "ZORV_KELDORC", "SN0031"};

TEST(EeLayoutTest, ChecksumOfZeroWordsIsRotatedStart) {
  Image w{};
  w[127] = 0x1234;
  EXPECT_EQ(ee_layout::Checksum(w.data()), 0x5555);
  EXPECT_FALSE(ee_layout::ChecksumValid(w.data()));
  w[127] = 0x5555;
  EXPECT_TRUE(ee_layout::ChecksumValid(w.data()));
  // Every word up to 126 counts, the checksum word itself does not.
  w[126] = 1;
  EXPECT_NE(ee_layout::Checksum(w.data()), 0x5555);
}

TEST(EeLayoutTest, StringsDecodeAndSitWhereTheFactoryCodeExpects) {
  const Image w = Build(ee_layout::kUsualStringStart, kStrings);
  EXPECT_EQ(ee_layout::DecodeString(w.data(), ee_layout::kManufacturer), "ZORV");
  EXPECT_EQ(ee_layout::DecodeString(w.data(), ee_layout::kProduct), "ZORV_KELDORC");
  EXPECT_EQ(ee_layout::DecodeString(w.data(), ee_layout::kSerial), "SN0031");
  EXPECT_EQ(w[97], 'C');
  EXPECT_EQ(w[99], 'S');
  EXPECT_EQ(w[104], '1');
}

struct LayoutCase {
  const char* name;
  int start;
  std::vector<std::string> strings;
  bool ok;
  int uaStart, uaSize;
};

class UserAreaTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(UserAreaTest, FindsTheFreeWords) {
  const LayoutCase& c = GetParam();
  const Image w = Build(c.start, c.strings);
  const ee_layout::UserArea ua = ee_layout::FindUserArea(w.data());
  EXPECT_EQ(ua.ok, c.ok);
  if (!c.ok) return;
  EXPECT_EQ(ua.start, c.uaStart);
  EXPECT_EQ(ua.size, c.uaSize);
  // Never over a string, the header or the checksum word.
  for (int k = 0; k < 3; ++k) {
    ee_layout::StringDesc d;
    ASSERT_TRUE(ee_layout::FindString(w.data(), static_cast<ee_layout::StringId>(k), &d));
    if (d.length == 0) continue;
    EXPECT_TRUE(ua.start + ua.size <= d.offset || ua.start >= d.offset + d.length) << k;
  }
  EXPECT_GE(ua.start, ee_layout::kHeaderBytes);
  EXPECT_LE(ua.start + ua.size, 2 * ee_layout::kChecksumWord);
  // Never over a word factory programming writes, whatever the layout.
  for (int byte = ua.start; byte < ua.start + ua.size; ++byte) {
    EXPECT_FALSE(ee_layout::FactoryWord(byte / 2)) << "byte " << byte;
    EXPECT_FALSE(ee_layout::OwnedByte(w.data(), byte)) << "byte " << byte;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, UserAreaTest,
    ::testing::Values(
        // Upper half, the usual place: the words between header and strings.
        LayoutCase{"UsualOffset", 0xA0, kStrings, true, 0x20, 0x80},
        LayoutCase{"UpperHalfFurtherUp", 0xC0, {"AB", "CD", "EF"}, true, 0x20, 0xA0},
        LayoutCase{"NoManufacturer", 0xA0, {"-", "ZORV_KELDORC", "SN0031"}, true, 0x20, 0x80},
        // Strings right after the header, as in a 128-byte layout: the words after them.
        // Strings right after the header, as in a 128-byte layout: the longest free run after
        // them, which stops short of the model letter (word 97) and the serial characters
        // (words 99-104) factory programming writes.
        LayoutCase{"AfterTheHeader", 0x20, kStrings, true, 0x20 + 50, 194 - 0x20 - 50},
        LayoutCase{"SerialAt0x40", 0x40, kStrings, true, 0x40 + 50, 194 - 0x40 - 50},
        // Strings that end between the factory words: the run after word 104 is the longer.
        LayoutCase{
            "EndingAmongTheFactoryWords", 0x20, {std::string(80, 'x'), "y", "z"}, true, 210, 44},
        LayoutCase{"NearlyFull", 0x20, {std::string(100, 'x'), "y", "zz"}, true, 244, 10},
        // Upper half but above word 97: the area ends before the model letter.
        LayoutCase{
            "UpperHalfAboveTheModelLetter", 0xD0, {"AB", "CD", "EF"}, true, 0x20, 194 - 0x20}),
    [](const auto& info) { return std::string(info.param.name); });

// Every byte of the image is either owned (header, string, factory word, checksum) or free,
// and the user area is made of free ones only, for the layouts the bench met.
TEST(EeLayoutTest, OwnedBytesOfTheLowLayout) {
  const Image w = Build(0x40, kStrings);
  struct Probe {
    int byte;
    bool owned;
  };
  const Probe probes[] = {{0x00, true}, {0x1F, true},  {0x20, false}, {0x3F, false}, {0x40, true},
                          {0x71, true}, {0x72, false}, {193, false},  {194, true},   {195, true},
                          {196, false}, {197, false},  {198, true},   {209, true},   {210, false},
                          {253, false}, {254, true},   {255, true}};
  for (const Probe& p : probes)
    EXPECT_EQ(ee_layout::OwnedByte(w.data(), p.byte), p.owned) << p.byte;
}

// The write order of an EEPROM rewrite: it ends at the target image, and a cut after any write
// leaves the checksum wrong over at most the one word written last; every state after a
// complete pair is valid. Cases: a user-area save, the factory words, nothing to do, and a
// broken checksum to mend with or without other changes.
TEST(EeLayoutTest, WriteOrderLeavesTheChecksumWrongOverOneWordAtMost) {
  struct OrderCase {
    const char* name;
    std::vector<std::pair<int, uint16_t>> changes;  // word, new value (127: break the source)
    int writes;                                     // how many the order takes
  };
  const OrderCase cases[] = {
      {"user area", {{16, 0x2710}, {17, 0x0064}, {20, 0x0A8C}, {40, 0x3142}}, 8},
      {"factory words", {{97, 'D'}, {99, '1'}, {100, '2'}, {101, '3'}, {102, 0}}, 10},
      {"nothing", {}, 0},
      {"broken checksum only", {{127, 0x1234}}, 1},
      {"broken checksum and a word", {{127, 0x1234}, {16, 0xBEEF}}, 3},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image from = Build(ee_layout::kUsualStringStart, kStrings);
    Image to = from;
    for (const auto& [word, value] : c.changes) {
      if (word == ee_layout::kChecksumWord) {
        from[word] = value;  // the source is the damaged one
      } else {
        to[word] = value;
      }
    }
    to[127] = ee_layout::Checksum(to.data());
    const std::vector<ee_layout::WordWrite> order = ee_layout::WriteOrder(from.data(), to.data());
    EXPECT_EQ(static_cast<int>(order.size()), c.writes);
    Image now = from;
    int wrongInARow = ee_layout::ChecksumValid(now.data()) ? 0 : 1;
    for (const ee_layout::WordWrite& w : order) {
      now[w.word] = w.value;
      wrongInARow = ee_layout::ChecksumValid(now.data()) ? 0 : wrongInARow + 1;
      EXPECT_LE(wrongInARow, 1) << "after word " << w.word;
    }
    EXPECT_EQ(now, to);
    EXPECT_TRUE(ee_layout::ChecksumValid(now.data()));
  }
}

// Pointer bytes that do not describe string descriptors give no user area.
TEST(EeLayoutTest, MalformedHeadersHaveNoUserArea) {
  struct Damage {
    const char* name;
    void (*apply)(Image&);
  };
  const Damage damages[] = {
      {"blank", [](Image& w) { w.fill(0xFFFF); }},
      {"no strings at all", [](Image& w) { w[7] = w[8] = w[9] = 0; }},
      {"odd pointer", [](Image& w) { w[8] = static_cast<uint16_t>(w[8] | 1); }},
      {"inside the header", [](Image& w) { w[9] = static_cast<uint16_t>((w[9] & 0xFF00) | 0x10); }},
      {"over the checksum", [](Image& w) { w[9] = static_cast<uint16_t>((w[9] & 0xFF00) | 0xF8); }},
      {"not a descriptor there", [](Image& w) { w[85] = 0x0000; }},
  };
  for (const Damage& d : damages) {
    Image w = Build(ee_layout::kUsualStringStart, kStrings);
    d.apply(w);
    EXPECT_FALSE(ee_layout::FindUserArea(w.data()).ok) << d.name;
    EXPECT_EQ(ee_layout::FindUserArea(w.data()).size, 0) << d.name;
  }
}

}  // namespace
