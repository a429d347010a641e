// The MAX14662 analog switch: one 8-bit shift register latched when chip select rises.
#include "sim/chips.h"
#include "sim/history.h"

namespace sim {

// While a byte is shifted in, the register's current content is shifted out, so the first
// byte of any frame reads the switch state back.
uint8_t Max14662Model::Clock(uint8_t mosi) {
  const uint8_t out = first_ ? value_ : shifted_;
  first_ = false;
  written_ = true;
  shifted_ = mosi;
  return out;
}

// A read clocks the register out without driving data to the chip; such a frame leaves the
// switch as it was.
uint8_t Max14662Model::ClockIn() {
  const uint8_t out = first_ ? value_ : 0x00;
  first_ = false;
  return out;
}

void Max14662Model::Select() {
  first_ = true;
  written_ = false;
}

void Max14662Model::Deselect() {
  if (written_) {
    value_ = shifted_;
    Record(&history_, value_);
  }
  first_ = true;
  written_ = false;
}

void Max14662Model::PowerOn() {
  value_ = 0;
  first_ = true;
  written_ = false;
  shifted_ = 0;
  history_.clear();
}

uint8_t Max14662Model::Value() const {
  return value_;
}
std::vector<uint8_t> Max14662Model::History() const {
  return history_;
}

}  // namespace sim
