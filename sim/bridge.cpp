// The simulated bridge: the MPSSE engine driving 16 GPIO lines and the chips on the chip
// selects, and the bridge's configuration EEPROM.
#include "sim/bridge.h"

#include "core/runtime.h"
#include "usb/bus_lines.h"
#include "usb/mpsse.h"
#include "usb/variants.h"

namespace sim {

namespace {

// Every line listed here needs a case in Chip(), because the edge and clocking loops use its
// result without a null check.
constexpr int kCsLines[] = {LINE_CS_DIV, LINE_CS_DAC, LINE_SC_SW, LINE_CS_2820};
// Lines nothing drives read high through the board's pull-ups, except SDI and VBUS, which
// read low until a test says otherwise.
constexpr uint16_t kDefaultExternal = 0xFFFF & ~(1u << LINE_SDI) & ~(1u << LINE_VBUS);
// A byte clocked in while no chip is selected: nothing drives SDI and its pull-up reads 1s.
constexpr uint8_t kUndriven = 0xFF;

}  // namespace

BoardInfo DefaultBoard(char variant) {
  const BoardVariant* v = VariantOfLetter(variant);
  if (v == nullptr) v = &kBoardVariants[0];
  return BoardInfo{v->letter, v->descriptions[0], v->simulatedSerial};
}

Bridge::Bridge(const BoardInfo& info)
    : info_(info),
      ee_(info.description, info.serial, info.eepromStringStart),
      external_(kDefaultExternal) {}

size_t Bridge::Take(uint8_t* out, size_t max) {
  size_t n = 0;
  for (; n < max && !rx_.empty(); ++n) {
    if (out) out[n] = rx_.front();
    rx_.pop_front();
  }
  return n;
}

// The mask is ignored: line directions come only from the MPSSE set commands. Leaving MPSSE drops
// a half-received command but keeps bytes already waiting for the host. Mode 0 also turns every
// line into an input while the output latch keeps its value, so the levels fall back to the
// external ones and a chip select that thereby rises ends its frame.
void Bridge::SetBitMode(uint8_t, uint8_t mode) {
  if (mode == kModeMpsse) {
    mpsse_ = true;
    return;
  }
  mpsse_ = false;
  pending_.clear();
  if (mode == kModeReset) {
    dirs_ = 0;
    UpdateLines();
  }
}

void Bridge::Purge(bool received, bool pending) {
  if (received) rx_.clear();
  if (pending) pending_.clear();
}

void Bridge::Reset() {
  Purge(true, true);
}

// The selection and the open frames are cleared directly and only the control lines are refreshed,
// so no chip gets a Deselect and no cut-off frame reaches the sink. Levels set from outside stay.
void Bridge::PowerLoss() {
  driven_ = dirs_ = 0;
  mpsse_ = false;
  rx_.clear();
  pending_.clear();
  selected_ = 0;
  open_.clear();
  UpdateControlLines();
}

void Bridge::PowerOnChips() {
  lmx_.PowerOn();
  dac_.PowerOn();
  sw_.PowerOn();
  div_.PowerOn();
}

void Bridge::Reenumerate() {
  if (ee_.ChecksumValid()) {
    info_.description = ee_.Description();
    info_.serial = ee_.Serial();
    info_.manufacturer = ee_.Manufacturer();
    if (!info_.description.empty()) {
      // The description's last character names the variant: one ending in D selects D if the
      // variant table has it. Otherwise the previous variant stays.
      const char v = info_.description.back();
      if (VariantOfLetter(v) != nullptr) info_.variant = v;
    }
  } else {
    info_.description = "Single RS232-HS";
    info_.serial = "";
    info_.manufacturer = "FTDI";
  }
}

void Bridge::SetInputLevel(int line, int level) {
  if (line < 0 || line > 15) return;
  const uint16_t bit = static_cast<uint16_t>(1u << line);
  // The level is stored even while the line is an output, but Levels() shows it only once the line
  // is an input.
  external_ = static_cast<uint16_t>(level ? (external_ | bit) : (external_ & ~bit));
  UpdateLines();
}

SpiChip* Bridge::Chip(int cs) {
  switch (cs) {
    case LINE_CS_DIV:
      return &div_;
    case LINE_CS_DAC:
      return &dac_;
    case LINE_SC_SW:
      return &sw_;
    case LINE_CS_2820:
      return &lmx_;
    default:
      return nullptr;
  }
}

void Bridge::UpdateControlLines() {
  const uint16_t lv = Levels();
  lmx_.SetEnablePin(lv & (1u << LINE_EN_2820));
  div_.SetTranslatorEnabledLow(!(lv & (1u << LINE_FXL4252_EN)));  // active low
}

// Chip-select edges after any change of levels or directions.
void Bridge::UpdateLines() {
  UpdateControlLines();
  const uint16_t lv = Levels();
  uint16_t low = 0;
  for (int cs : kCsLines) {
    if (!(lv & (1u << cs))) low |= static_cast<uint16_t>(1u << cs);
  }
  // Rising edges come before falling ones, so when one write moves the low level from one chip
  // select to another, the old frame reaches the sink before the new one opens.
  for (int cs : kCsLines) {
    const uint16_t bit = static_cast<uint16_t>(1u << cs);
    if ((selected_ & bit) && !(low & bit)) {
      Chip(cs)->Deselect();
      if (sink_) sink_(std::move(open_[cs]));
      open_.erase(cs);
    }
  }
  for (int cs : kCsLines) {
    const uint16_t bit = static_cast<uint16_t>(1u << cs);
    if (!(selected_ & bit) && (low & bit)) {
      Chip(cs)->Select();
      SpiFrame f;
      f.time = Timer();
      f.csLine = cs;
      open_[cs] = std::move(f);
    }
  }
  // Stored last, since both loops above find their edges by comparing with the previous selection.
  selected_ = low;
}

void Bridge::ClockOut(uint8_t byte) {
  for (int cs : kCsLines) {
    if (!(selected_ & (1u << cs))) continue;
    SpiFrame& f = open_[cs];
    f.mosi.push_back(byte);
    f.miso.push_back(Chip(cs)->Clock(byte));
  }
}

// Each selected chip is clocked once and the answers are ANDed: 0xF0 and 0x3C together read as
// 0x30.
uint8_t Bridge::ClockIn() {
  uint8_t in = kUndriven;
  for (int cs : kCsLines) {
    if (!(selected_ & (1u << cs))) continue;
    const uint8_t out = Chip(cs)->ClockIn();
    SpiFrame& f = open_[cs];
    f.mosi.push_back(0x00);  // the chip's data input sees the idle low level
    f.miso.push_back(out);
    in &= out;  // several drivers on one line: a low wins
  }
  return in;
}

// Executes MPSSE commands in order, as the bridge's command parser does.
void Bridge::Write(const uint8_t* data, size_t count) {
  if (!mpsse_ || count == 0) return;
  std::vector<uint8_t> buf;
  buf.reserve(pending_.size() + count);
  buf.insert(buf.end(), pending_.begin(), pending_.end());
  buf.insert(buf.end(), data, data + count);
  pending_.clear();
  size_t i = 0;
  while (i < buf.size()) {
    const uint8_t op = buf[i];
    const size_t left = buf.size() - i - 1;
    // Counts the bytes after the opcode. When too few are left, the command is saved from its
    // opcode on, so the next write parses it again from the start; a case must therefore change
    // nothing before its last check.
    auto need = [&](size_t n) {
      if (left >= n) return true;
      pending_.assign(buf.begin() + static_cast<long>(i), buf.end());
      return false;
    };
    switch (op) {
      case mpsse::kSetLow:  // value, direction
      case mpsse::kSetHigh: {
        if (!need(2)) return;
        const int shift = op == mpsse::kSetLow ? 0 : 8;
        const uint16_t mask = static_cast<uint16_t>(0xFF << shift);
        // Only the addressed half changes: with the latch at 0x1234, a high-byte value of 0xAB
        // gives 0xAB34. Value and direction are both in place before the edges are evaluated, so
        // chips see one change.
        driven_ = static_cast<uint16_t>((driven_ & ~mask) | (buf[i + 1] << shift));
        dirs_ = static_cast<uint16_t>((dirs_ & ~mask) | (buf[i + 2] << shift));
        UpdateLines();
        i += 3;
        break;
      }
      case mpsse::kGetLow:
      case mpsse::kGetHigh:
        rx_.push_back(static_cast<uint8_t>(Levels() >> (op == mpsse::kGetLow ? 0 : 8)));
        i += 1;
        break;
      case mpsse::kClockDivisor:
        if (!need(2)) return;
        // The divisor is skipped, as clock speed is not simulated.
        i += 3;
        break;
      case mpsse::kLoopbackOn:
      case mpsse::kLoopbackOff:
      case mpsse::kSendImmediate:
      case mpsse::kDivideBy5Off:
      case mpsse::kDivideBy5On:
      case mpsse::kThreePhaseOn:
      case mpsse::kThreePhaseOff:
      case mpsse::kAdaptiveOn:
      case mpsse::kAdaptiveOff:
        i += 1;
        break;
      case mpsse::kBytesOut: {
        if (!need(2)) return;
        // The length comes low byte first and is one less than the count: 0x02, 0x01 means 0x0102
        // + 1 = 259 bytes.
        const size_t n = static_cast<size_t>(buf[i + 1] | buf[i + 2] << 8) + 1;
        // Waits for the whole payload, because clocking part of it now would send those bytes
        // twice when the command is parsed again.
        if (!need(2 + n)) return;
        for (size_t k = 0; k < n; ++k) ClockOut(buf[i + 3 + k]);
        i += 3 + n;
        break;
      }
      case mpsse::kBytesIn: {
        if (!need(2)) return;
        const size_t n = static_cast<size_t>(buf[i + 1] | buf[i + 2] << 8) + 1;
        for (size_t k = 0; k < n; ++k) rx_.push_back(ClockIn());
        i += 3;
        break;
      }
      default:
        // The bridge answers a command it does not know with 0xFA and the command.
        rx_.push_back(mpsse::kBadCommand);
        rx_.push_back(op);
        i += 1;
        break;
    }
  }
}

}  // namespace sim
