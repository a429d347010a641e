// Factory programming of the bridge's configuration EEPROM (descriptor strings, checksum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
