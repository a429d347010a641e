// The MAX5715 quad DAC: 24-bit commands, any number of them back to back in one frame.
#include "sim/chips.h"
#include "sim/history.h"

namespace sim {

// Each complete group of three bytes is one command, taken as soon as its last byte arrives;
// a trailing partial word (the 0x00 after a single write) is ignored when the frame ends.
// The DAC has no read-back line on this board: it never drives the data-in line.
uint8_t Max5715Model::Clock(uint8_t mosi) {
  frame_.push_back(mosi);
  if (frame_.size() % 3 != 0) return 0xFF;
  const size_t at = frame_.size() - 3;
  const uint8_t cmd = frame_[at];
  const int code = (frame_[at + 1] << 4) | (frame_[at + 2] >> 4);
  if (cmd >= 0x30 && cmd <= 0x33) {
    const int channel = cmd & 0x0F;
    codes_[channel] = code;
    Record(&writes_, std::make_pair(channel, code));
  } else if (cmd == 0x40) {
    powered_ = true;
  } else if (cmd == 0x51) {
    // Software reset: codes and settings back to their defaults.
    codes_ = {};
    reset_ = true;
    powered_ = false;
    ref_ = false;
  } else if (cmd == 0x77) {
    ref_ = true;
  }
  return 0xFF;
}

void Max5715Model::Select() {
  frame_.clear();
}
void Max5715Model::Deselect() {
  frame_.clear();
}

void Max5715Model::PowerOn() {
  codes_ = {};
  reset_ = powered_ = ref_ = false;
  frame_.clear();
  writes_.clear();
}

int Max5715Model::Code(int channel) const {
  return (channel >= 0 && channel < 4) ? codes_[channel] : 0;
}
bool Max5715Model::WasReset() const {
  return reset_;
}
bool Max5715Model::Powered() const {
  return powered_;
}
bool Max5715Model::InternalReference() const {
  return ref_;
}
std::vector<std::pair<int, int>> Max5715Model::Writes() const {
  return writes_;
}

}  // namespace sim
