/*
 * Merges noted values into one current state and turns that state into kept samples at a limited
 * pace. The Note calls only change the current state, the drop flags and the pending markers; Poll
 * then has Settle build a candidate, compare it with the last kept sample and pass it to Keep when
 * it is due. Keep puts it in the ring, drops what left the window and appends the CSV row. Readers
 * get copies, picked by sequence number. One non-recursive mutex guards all of this: public
 * methods take it, and the private helpers expect it held, so they must not call a public method
 * that locks.
 */
#include "history/store.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "history/csv_sink.h"

namespace history {

namespace {

// The fields take 54 bytes, and the alignment of double pads them to 56.
static_assert(sizeof(Sample) == 56, "the README states the memory bound for 56-byte samples");

// NaN never equals itself, so a plain comparison would see a change in each field not yet noted
// and keep a sample every interval.
bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// Equal apart from time and markers. A phase swing counts even when the last value happens to
// be the one kept before.
bool SameState(const Sample& a, const Sample& b) {
  bool same = a.state == b.state && Same(a.frequencyGhz, b.frequencyGhz) &&
              Same(a.temperature, b.temperature);
  for (int i = 0; i < 2; ++i) {
    same = same && Same(a.amplitude[i], b.amplitude[i]) && Same(a.phase[i], b.phase[i]) &&
           Same(a.phaseLow[i], b.phaseLow[i]) && Same(a.phaseHigh[i], b.phaseHigh[i]);
  }
  return same;
}

// Kept samples lie at least one resolution apart, so a window holds at most window/resolution
// + 1 of them; one more for the sample being kept before the oldest is dropped.
std::size_t CapacityFor(double window, double resolution) {
  // The defaults give 86400 / 1 + 2 = 86402 slots.
  return static_cast<std::size_t>(std::ceil(window / resolution)) + 2;
}

}  // namespace

// The ring's size comes from capacity_, which works because capacity_ is declared before ring_ and
// so is set first.
Store::Store(double windowSeconds, double resolutionSeconds)
    : window_(windowSeconds),
      resolution_(resolutionSeconds),
      capacity_(CapacityFor(windowSeconds, resolutionSeconds)),
      ring_(static_cast<Sample*>(::operator new(capacity_ * sizeof(Sample)))) {}

// Defined here because destroying csv_ needs the complete CsvSink, which the header only declares.
Store::~Store() = default;

void Store::NoteConnected(bool connected) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connected) {
    current_.state |= kConnected;
  } else {
    // Remembered apart from the state, so that a reconnection before the next kept sample does not
    // hide the drop.
    connectionDropped_ = true;
    // Without a board the lock is not known.
    current_.state = 0;
  }
}

void Store::NoteLock(bool locked) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_.state |= kLockKnown;
  if (locked) {
    current_.state |= kLocked;
  } else {
    current_.state &= static_cast<std::uint8_t>(~kLocked);
    lockDropped_ = true;
  }
}

void Store::NoteTemperature(double celsius) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A poll without a board reads nothing (a code of 0 would be -415 degrees).
  if ((current_.state & kConnected) == 0) return;
  current_.temperature = static_cast<float>(celsius);
}

void Store::NoteFrequency(double ghz) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_.frequencyGhz = ghz;
}

void Store::NoteDac(int channel, double volts) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto v = static_cast<float>(volts);
  switch (channel) {
    case 0:
      NotePhase(0, v);
      break;
    case 1:
      current_.amplitude[0] = v;
      break;
    case 2:
      NotePhase(1, v);
      break;
    case 3:
      current_.amplitude[1] = v;
      break;
    default:
      return;
  }
}

// Writes of 1.2, 0.9 and 1.1 leave phase 1.1, low 0.9 and high 1.2.
void Store::NotePhase(int i, float v) {
  current_.phase[i] = v;
  // NaN compares false: the first value starts the range.
  if (!(current_.phaseLow[i] <= v)) current_.phaseLow[i] = v;
  if (!(current_.phaseHigh[i] >= v)) current_.phaseHigh[i] = v;
}

void Store::NoteMarker(Marker marker) {
  std::lock_guard<std::mutex> lock(mutex_);
  pendingMarkers_ |= marker;
}

void Store::Poll(double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Settle(now);
}

// The drop flags override the present state here: unlocked and locked again before the poll,
// current_ says locked but the sample says unlocked.
Sample Store::Candidate(double now) const {
  Sample s = current_;
  s.time = now;
  if (connectionDropped_) s.state &= static_cast<std::uint8_t>(~kConnected);
  if (lockDropped_) s.state &= static_cast<std::uint8_t>(~kLocked);
  s.markers = pendingMarkers_;
  return s;
}

void Store::Settle(double now) {
  const Sample c = Candidate(now);
  if (haveLast_) {
    if (c.markers == 0 && SameState(c, last_)) {
      // Nothing new: a drop that came and went was already shown, or there was none.
      lockDropped_ = connectionDropped_ = false;
      return;
    }
    // Not yet one interval after the last kept sample; a clock set back counts as due.
    if (now >= last_.time && now - last_.time < resolution_) return;
  }
  Keep(c);
  // The new range starts at the present voltage. After a swing it differs from the range in last_,
  // so the next due poll keeps one more sample even without a new write.
  for (int i = 0; i < 2; ++i) current_.phaseLow[i] = current_.phaseHigh[i] = current_.phase[i];
  lockDropped_ = connectionDropped_ = false;
  pendingMarkers_ = 0;
}

void Store::Keep(const Sample& s) {
  // Times do not run out of the window while a clock set back catches up, so the oldest slot is
  // given up here to stay within the ring.
  if (count_ == capacity_) {
    head_ = (head_ + 1) % capacity_;
    --count_;
  }
  std::construct_at(ring_.get() + (head_ + count_) % capacity_, s);
  ++count_;
  ++lastSeq_;
  last_ = s;
  haveLast_ = true;
  // The newest sample stays whatever its time.
  while (count_ > 1 && ring_.get()[head_].time < s.time - window_) {
    head_ = (head_ + 1) % capacity_;
    --count_;
  }
  // The row is written with the mutex held, so a Note call from another thread waits for the disk.
  if (csv_ != nullptr) csv_->Append(CsvLine(s, wallOffset_));
}

std::vector<Sample> Store::CopySince(std::uint64_t seq, std::uint64_t* lastSeq) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lastSeq != nullptr) *lastSeq = lastSeq_;
  // With lastSeq_ 10 and 4 samples held, oldest is 7: seq 3 returns 7 to 10, seq 8 returns 9 and
  // 10, seq 10 nothing. An empty store gives oldest 1, above lastSeq_ 0.
  const std::uint64_t oldest = lastSeq_ - count_ + 1;
  const std::uint64_t first = std::max(seq + 1, oldest);
  std::vector<Sample> out;
  if (first > lastSeq_) return out;
  out.reserve(static_cast<std::size_t>(lastSeq_ - first + 1));
  for (std::uint64_t q = first; q <= lastSeq_; ++q) {
    out.push_back(ring_.get()[(head_ + static_cast<std::size_t>(q - oldest)) % capacity_]);
  }
  return out;
}

std::vector<Sample> Store::CopyLast(std::size_t count) const {
  std::uint64_t seq = 0;
  {
    // The lock ends with this block because CopySince takes it again. A sample kept in between is
    // returned too.
    std::lock_guard<std::mutex> lock(mutex_);
    seq = lastSeq_ > count ? lastSeq_ - count : 0;
  }
  return CopySince(seq);
}

Sample Store::Latest(std::uint64_t* lastSeq) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (lastSeq != nullptr) *lastSeq = lastSeq_;
  // Only Candidate stamps time and markers, so both are 0 in this copy.
  return current_;
}

std::size_t Store::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

std::size_t Store::RingBytes() const {
  return capacity_ * sizeof(Sample);
}

bool Store::OpenCsv(const std::string& path, long limitBytes, std::string* why) {
  auto sink = std::make_unique<CsvSink>();
  // Opened before the lock is taken, so the Note calls do not wait for it; on failure the sink
  // already in use stays.
  if (!sink->Open(path, limitBytes, why)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  csv_ = std::move(sink);
  return true;
}

void Store::CloseCsv() {
  std::lock_guard<std::mutex> lock(mutex_);
  csv_.reset();
}

void Store::SetWallOffset(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Applies to rows written from now on, while an export uses the present offset for all its rows.
  wallOffset_ = seconds;
}

double Store::WallOffset() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wallOffset_;
}

// Sequence numbers start again at 1, so a reader must drop the number it holds and ask from 0. The
// wall offset stays too.
void Store::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = count_ = 0;
  lastSeq_ = 0;
  haveLast_ = false;
  last_ = Sample();
  current_ = Sample();
  lockDropped_ = connectionDropped_ = false;
  pendingMarkers_ = 0;
}

}  // namespace history
