// Factory programming of the bridge's configuration EEPROM (descriptor strings, checksum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "usb/ft_driver.h"

constexpr int kEepromWords = 128;

uint16_t check_sum(const uint8_t* buffer, std::size_t sizeBytes);
// What a factory programming changed: the model letter and the serial number characters the
// EEPROM held before and holds now. done is false when nothing was written (cancelled, refused)
// or the written image did not read back.
struct FactoryOutcome {
  bool done = false;
  char oldVariant = 0, newVariant = 0;
  std::string oldSerial, newSerial;
};
void progEEPROM(FactoryOutcome* outcome);
void progEEPROM();
void fixRev();

// Rewriting the user area and the checksum of a board whose EEPROM checksum an interrupted
// write broke. The image is read; it must be this program's (RecognisedImage). Its user area
// gets area[0..length) and the rest of the image is kept; the words are written in the order
// of ee_layout::WriteOrder and read back. Holds the bus lock throughout.
enum class RepairResult { kRepaired, kWhole, kFailed };
// kWhole: the checksum was valid and nothing was written. kFailed: *why says why.
RepairResult RepairEeprom(FT_HANDLE handle, const uint8_t* area, int length, std::string* why);
// After a failed EEPROM write: reads the image and notes (NoteEepromDamaged) whether a board
// of ours was left with a wrong checksum. Nothing is noted when it cannot be read. Takes the
// bus lock for the reading only.
void NoteEepromAfterFailedWrite(FT_HANDLE handle);
