// Factory programming of the bridge's configuration EEPROM (descriptor strings, checksum).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kEepromWords = 128;

uint16_t check_sum(const uint8_t* buffer, std::size_t sizeBytes);
void progEEPROM();
void fixRev();
