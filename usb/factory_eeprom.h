// Factory programming of the bridge's configuration EEPROM (descriptor strings, checksum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "usb/ft_driver.h"

constexpr int kEepromWords = 128;

uint16_t check_sum(const uint8_t* buffer, std::size_t sizeBytes);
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
