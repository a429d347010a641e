// Factory programming of the bridge's configuration EEPROM: the model letter and the serial
// number characters of the stored USB descriptor strings, and the checksum the bridge checks
// at power-up. Both operations read the image, write back the words that change (each one
// followed by the checksum as the image then stands) and then make the bridge
// enumerate again so that the new descriptors take effect.
#include "usb/factory_eeprom.h"

#include <cctype>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>

#include <string>

#include "core/notice.h"
#include "core/regular_file.h"
#include "usb/connection.h"
#include "usb/ee_layout.h"
#include "usb/ft_driver.h"
#include "usb/variants.h"

namespace {

constexpr int kModelWord = 97;   // low byte: model letter of the product description
constexpr int kSerialWord = 99;  // words 99..104: serial characters 1..6
constexpr int kChecksumWord = kEepromWords - 1;
constexpr int kImageBytes = kEepromWords * 2;
constexpr int kSerialTyped = 3;  // characters of the serial number the operator types
// The programming question has a button per variant (the first is button 1) and no more.
static_assert(kNumBoardVariants <= 3, "the programming question has three buttons");

// The image as the bridge holds it: one 16-bit word per offset, low byte first.
struct EepromImage {
  uint8_t bytes[kImageBytes] = {};
  uint8_t& Low(int word) { return bytes[2 * word]; }
  uint16_t Word(int word) const { return bytes[2 * word] | bytes[2 * word + 1] << 8; }
  void SetWord(int word, uint16_t value) {
    bytes[2 * word] = value & 0xFF;
    bytes[2 * word + 1] = value >> 8;
  }
};

// Reads all 128 words. A word that cannot be read is reported on the standard output and
// kept as zero; the result tells whether every word was read.
bool ReadImage(EepromImage* image) {
  bool complete = true;
  for (int offset = 0; offset < kEepromWords; offset++) {
    WORD value = 0;
    FT_STATUS status = FT_ReadEE(BusHandle(), offset, &value);
    if (status != FT_OK) {
      printf("ftStatus: %d readVal: %2x\n", static_cast<int>(status), value);
      fflush(stdout);
      value = 0;
      complete = false;
    }
    image->SetWord(offset, value);
  }
  return complete;
}

// Writing back words that were never read, under a checksum made to fit them, would leave the
// bridge with garbage descriptors it trusts; so an incomplete read stops everything.
bool ReadImageOrRefuse(EepromImage* image) {
  if (ReadImage(image)) return true;
  NoticeMessage("Error", "Cannot read EEPROM!");
  return false;
}

void StoreChecksum(EepromImage* image) {
  image->SetWord(kChecksumWord, check_sum(image->bytes, kImageBytes));
}

bool WriteWord(int offset, uint16_t value) {
  FT_STATUS status = FT_WriteEE(BusHandle(), offset, value);
  if (status != FT_OK) {
    printf("Error.  ftStatus: %d\n", static_cast<int>(status));
    fflush(stdout);
  }
  return status == FT_OK;
}

void ToWords(const EepromImage& image, uint16_t* words) {
  for (int i = 0; i < kEepromWords; i++) words[i] = image.Word(i);
}

// Only the words that change, each followed by the checksum as the image then stands, so that
// a cut at any word leaves at most one word under a wrong checksum and the descriptors always
// name one of the accepted boards. The first failed write ends it: the words after it would
// be written under a checksum made for a word that is not there.
bool WriteChanged(const EepromImage& from, const EepromImage& to) {
  uint16_t a[kEepromWords], b[kEepromWords];
  ToWords(from, a);
  ToWords(to, b);
  for (const ee_layout::WordWrite& w : ee_layout::WriteOrder(a, b)) {
    if (!WriteWord(w.word, w.value)) {
      NoteEepromAfterFailedWrite(BusHandle());
      return false;
    }
  }
  return true;
}

// Reads the image back and compares it with what was meant to be written. A mismatch is told
// to the operator and the port is not cycled: the bridge keeps its current enumeration, so the
// programming can be repeated at once.
bool VerifyImage(const EepromImage& expected) {
  EepromImage readBack;
  bool ok = ReadImage(&readBack) &&
            std::memcmp(readBack.bytes, expected.bytes, sizeof expected.bytes) == 0;
  if (!ok) NoticeMessage("Error", "EEPROM verify FAILED!");
  return ok;
}

// The decimal number the four characters begin with (0 when they begin with no digit).
int LeadingNumber(const char* chars, int count) {
  int number = 0;
  for (int i = 0; i < count && std::isdigit(static_cast<unsigned char>(chars[i])); i++)
    number = number * 10 + (chars[i] - '0');
  return number;
}

// The first decimal number of a file, as formatted input reads it (0 when the file starts
// with no number); false when the file cannot be opened for reading or is no regular file (a
// pipe picked in the file dialog would otherwise block the program for good).
bool NumberFromFile(const char* path, int* number) {
  FILE* file = OpenRegularFileForReading(path);
  if (file == nullptr) return false;
  int c;
  do c = std::getc(file);
  while (c != EOF && std::isspace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(file);
  }
  long long value = 0;
  for (; c != EOF && std::isdigit(c); c = std::getc(file))
    if (value <= INT_MAX) value = value * 10 + (c - '0');
  std::fclose(file);
  if (value > INT_MAX) value = INT_MAX;
  *number = static_cast<int>(negative ? -value : value);
  return true;
}

// The port cycle makes the bridge read its EEPROM again. Whether the device then comes back
// under a new address (its descriptors changed) or keeps its handle, the bridge restarted out
// of MPSSE mode, so the handle is closed: the supervisor finds the board again and brings it
// up with the description it reports now.
std::string SerialOf(EepromImage& image) {
  std::string serial;
  for (int i = 0; i < 6 && image.Low(kSerialWord + i) != 0; i++) {
    serial += static_cast<char>(image.Low(kSerialWord + i));
  }
  return serial;
}

void CycleAndForget() {
  FT_CyclePort(BusHandle());
  closeUsb();
}

}  // namespace

uint16_t check_sum(const uint8_t* buffer, std::size_t sizeBytes) {
  uint16_t checksum = 0xAAAA;
  std::size_t words = sizeBytes / 2;
  if (words < 2) return checksum;
  for (std::size_t i = 0; i + 1 < words; i++) {
    checksum ^= static_cast<uint16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8);
    checksum = static_cast<uint16_t>(checksum << 1 | checksum >> 15);
  }
  return checksum;
}

void progEEPROM(FactoryOutcome* outcome) {
  EepromImage image;
  if (!ReadImageOrRefuse(&image)) return;
  const EepromImage original = image;
  const char oldVariant = static_cast<char>(image.Low(kModelWord));
  const std::string oldSerial = SerialOf(image);

  // "SN0042": drop the two letters so that characters 1 to 4 hold the digits.
  if (image.Low(kSerialWord) == 'S') {
    for (int i = 0; i < 4; i++) image.Low(kSerialWord + i) = image.Low(kSerialWord + 2 + i);
  }
  char chars[4];
  for (int i = 0; i < 4; i++) chars[i] = static_cast<char>(image.Low(kSerialWord + i));
  int defaultSerial = LeadingNumber(chars, 4);

  if (defaultSerial == 0) {
    std::string path;
    if (!NoticeOpenFile("Choose a file to open", "", "*.cfg", &path)) return;
    if (!NumberFromFile(path.c_str(), &defaultSerial)) return;
  }

  char message[64];
  std::snprintf(message, sizeof message, "Default SN: %d", defaultSerial);
  std::string typed;
  std::array<std::string, 3> buttons;
  for (std::size_t v = 0; v < kNumBoardVariants; ++v) buttons[v] = kBoardVariants[v].factoryButton;
  const int button = NoticeAsk("Program KELDORC/D FTDI EEPROM to Factory Defaults", message,
                               buttons, &typed, kSerialTyped);
  if (button < 1 || button > static_cast<int>(kNumBoardVariants)) return;
  // The first variant's button leaves the model letter as read; the others write theirs.
  if (button > 1) image.Low(kModelWord) = static_cast<uint8_t>(kBoardVariants[button - 1].letter);
  char response[kSerialTyped + 1] = {};  // the characters typed, then zeros
  typed.copy(response, kSerialTyped);
  for (int i = 0; i < 4; i++) image.Low(kSerialWord + i) = static_cast<uint8_t>(response[i]);
  StoreChecksum(&image);

  const bool written = WriteChanged(original, image);
  if (!VerifyImage(image) || !written) return;
  if (outcome) {
    *outcome = {true, oldVariant, static_cast<char>(image.Low(kModelWord)), oldSerial,
                SerialOf(image)};
  }
  CycleAndForget();
}

void progEEPROM() {
  progEEPROM(nullptr);
}

void fixRev() {
  if (BoardSerial() < 5 || BoardSerial() > 7) return;
  EepromImage image;
  if (!ReadImageOrRefuse(&image)) return;

  const EepromImage original = image;
  image.SetWord(kModelWord, 0x0044);  // "D", as a descriptor character
  StoreChecksum(&image);
  const bool written = WriteChanged(original, image);
  if (!VerifyImage(image) || !written) return;
  CycleAndForget();
}

namespace {

bool ReadWords(FT_HANDLE handle, uint16_t* words) {
  for (int i = 0; i < kEepromWords; i++) {
    WORD w = 0;
    if (FT_ReadEE(handle, static_cast<DWORD>(i), &w) != FT_OK) return false;
    words[i] = w;
  }
  return true;
}

}  // namespace

void NoteEepromAfterFailedWrite(FT_HANDLE handle) {
  uint16_t words[kEepromWords];
  {
    // The notice below may wait for the operator: the bus is not held through it.
    BusLockGuard bus;
    if (!ReadWords(handle, words)) return;
  }
  std::string description, serial;
  if (RecognisedImage(words, &description, &serial) && !ee_layout::ChecksumValid(words)) {
    NoteEepromDamaged(true);
  }
}

RepairResult RepairEeprom(FT_HANDLE handle, const uint8_t* area, int length, std::string* why) {
  uint16_t now[kEepromWords];
  {
    BusLockGuard bus;
    if (!ReadWords(handle, now)) {
      *why = "Cannot read EEPROM!";
      return RepairResult::kFailed;
    }
  }
  std::string description, serial;
  if (!RecognisedImage(now, &description, &serial)) {
    *why = "The EEPROM does not hold this program's board descriptors; it was left as it is";
    return RepairResult::kFailed;
  }
  if (ee_layout::ChecksumValid(now)) {
    NoteEepromDamaged(false);
    return RepairResult::kWhole;
  }
  const ee_layout::UserArea ua = ee_layout::FindUserArea(now);
  if (!ua.ok || length > ua.size) {
    *why = "The EEPROM's user area cannot hold the settings image; nothing was written";
    return RepairResult::kFailed;
  }
  uint16_t next[kEepromWords];
  std::memcpy(next, now, sizeof next);
  for (int i = 0; i < length; ++i) {
    const int byte = ua.start + i;
    uint16_t& w = next[byte / 2];
    w = (byte & 1) ? static_cast<uint16_t>((w & 0x00FF) | area[i] << 8)
                   : static_cast<uint16_t>((w & 0xFF00) | area[i]);
  }
  next[kChecksumWord] = ee_layout::Checksum(next);
  BusLockGuard bus;
  for (const ee_layout::WordWrite& w : ee_layout::WriteOrder(now, next)) {
    if (FT_WriteEE(handle, static_cast<DWORD>(w.word), w.value) != FT_OK) {
      *why = "FT_WriteEE FAILED! The EEPROM is still damaged; repair it again";
      return RepairResult::kFailed;
    }
  }
  uint16_t back[kEepromWords];
  if (!ReadWords(handle, back) || std::memcmp(back, next, sizeof back) != 0) {
    *why = "EEPROM verify FAILED! The EEPROM is still damaged; repair it again";
    return RepairResult::kFailed;
  }
  NoteEepromDamaged(false);
  return RepairResult::kRepaired;
}
