// The rate divider behind the level translator: it takes a byte only while the translator
// is enabled (FXL4252_EN low); a read returns the byte it holds.
#include "sim/chips.h"

namespace sim {

uint8_t RateDividerModel::Clock(uint8_t mosi) {
  frame_.push_back(mosi);
  if (!enLow_) lostInFrame_ = true;
  return value_;
}

uint8_t RateDividerModel::ClockIn() {
  reading_ = true;
  return value_;
}

void RateDividerModel::Select() {
  frame_.clear();
  reading_ = false;
  lostInFrame_ = false;
}

// The divider latches the last byte of a write frame; a frame sent (even partly) while the
// translator was off does not reach it and is lost.
void RateDividerModel::Deselect() {
  if (!frame_.empty()) {
    if (lostInFrame_) {
      ++lost_;
    } else {
      value_ = frame_.back();
      ++taken_;
    }
  }
  frame_.clear();
  reading_ = false;
  lostInFrame_ = false;
}

void RateDividerModel::PowerOn() {
  value_ = 0;
  reading_ = false;
  lostInFrame_ = false;
  taken_ = lost_ = 0;
  frame_.clear();
}

uint8_t RateDividerModel::Value() const {
  return value_;
}
int RateDividerModel::WritesTaken() const {
  return taken_;
}
int RateDividerModel::WritesLost() const {
  return lost_;
}

}  // namespace sim
