// SPI transfers: one MPSSE write per transfer, selecting the chip by its chip-select line.
#pragma once

#include <cstdint>

#include "spi/frame.h"

void wrt_SPI(uint16_t n, const unsigned char* data, int c);
// A long write (the drift's bursts). False when there is no device to write to (none open, or
// the open one stopped answering): nothing is sent then, so a caller on another thread can wait
// for the board instead of sending into nothing. True otherwise, also for a refused length.
bool wrt_SPI_F(uint32_t n, const unsigned char* data, int c);
unsigned char* rd_SPI(uint8_t n, uint8_t c);

// The one write-then-read transfer: selects chip c, shifts outCount bytes out (none when 0),
// shifts inCount bytes in, releases the chip, then waits settle seconds (none when 0) and
// reads the inCount answers into in. Takes the bus lock for the whole exchange, so no other
// frame can come between the request and its answer. Returns the bytes read; after a short
// read the rest of in keeps what it held.
uint32_t spi_exchange(int c, const unsigned char* out, uint32_t outCount, unsigned char* in,
                      uint32_t inCount, double settle);

// The chip-select framing, from the bus pin image; the caller holds the bus lock.
// Chip select c low and every other line as the image has it (lines outside 0-15 select
// nothing).
void spi_select(MpsseFrame& frame, int c);
// Every line back to the image.
void spi_release(MpsseFrame& frame);
