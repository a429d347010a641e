// SPI frames: one MPSSE write per transfer, selecting the chip by its chip-select line.
#pragma once

#include <cstdint>

void wrt_SPI(uint16_t n, const unsigned char* data, int c);
void wrt_SPI_F(uint32_t n, const unsigned char* data, int c);
unsigned char* rd_SPI(uint8_t n, uint8_t c);
