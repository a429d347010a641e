// The driver backend for real hardware: the bridge through libftdi1 (and libusb underneath).
#pragma once

#include <memory>

#include "usb/ft_driver.h"

// A backend that finds FT232H (0403:6014) and FT2232H (0403:6010) bridges on the USB. It never
// fails to construct: where libusb cannot start (no USB at all), every operation reports a
// status instead.
std::unique_ptr<FtDriver> MakeLibFtdiDriver();
