// The transfer trace's writer, inside the usb level: the FT_ front-end hands it each transfer.
// The operator's side (open, close, reopen, limit) is declared in usb/ft_driver.h.
#pragma once

#include "usb/ft_driver.h"

// Adds one line ("SECONDS W|R HEX...") to the trace when one is open. Cheap enough for every
// transfer of the drift worker: no printf, no system call; the lines go to the file in blocks.
void FtTraceLine(char direction, const void* bytes, DWORD count);
