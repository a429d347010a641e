// The instrument's history: what the generator did over the last day, kept in memory within a
// fixed bound, for the history window, the CSV file and the remote-control query.
//
// Recording is change-driven. The program notes what it reads and writes anyway (the lock and
// temperature it polls, the frequency and DAC voltages it writes, the connection it watches,
// bring-ups, configuration loads and remote changes); on each supervisor tick a sample is kept
// only when the state differs from the last kept one, and at most one per resolution interval
// (1 s). A faster
// change (the drift writes the phase thousands of times a second) thus costs no more memory
// than a slow one: the ring is allocated once for one window (24 h) of samples at that pace,
// and samples older than the window are dropped.
//
// Within one interval nothing short-lived is lost: an unlock or a disconnection anywhere in
// the interval shows in the sample that closes it, and the markers of the interval are merged
// into it. Values (frequency, voltages, temperature) are the last ones of the interval; the
// phases also keep their lowest and highest value of the interval.
//
// Thread-safe: the drift worker notes its DAC writes from its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace history {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr float kNoneF = std::numeric_limits<float>::quiet_NaN();

// Marker bits of a sample.
enum Marker : std::uint8_t {
  kBringUp = 1,       // the board was brought up
  kConfigLoad = 2,    // a configuration was loaded (settings file or EEPROM user area)
  kRemoteChange = 4,  // a remote-control command changed a setting
  kListStep = 8,      // the list mode ran a step
};

// State bits of a sample.
enum StateBit : std::uint8_t {
  kConnected = 1,  // a board was open and answering through the whole interval
  kLockKnown = 2,  // the lock was read while connected
  kLocked = 4,     // locked through the whole interval (meaningful with kLockKnown)
};

// One kept sample: 56 bytes. A value the program has not read or written yet is NaN.
struct Sample {
  double time = 0;                        // program clock, seconds
  double frequencyGhz = kNone;            // output frequency last set
  float temperature = kNoneF;             // synthesizer temperature last read, degrees Celsius
  float amplitude[2] = {kNoneF, kNoneF};  // data, delayed data: volts written to the DAC
  float phase[2] = {kNoneF, kNoneF};      // data, delayed data: volts written to the DAC
  // The lowest and highest phase voltage written within the interval: a drift sweeps the
  // phase many times a second, and its swing shows here.
  float phaseLow[2] = {kNoneF, kNoneF};
  float phaseHigh[2] = {kNoneF, kNoneF};
  std::uint8_t state = 0;    // StateBit
  std::uint8_t markers = 0;  // Marker

  bool connected() const { return (state & kConnected) != 0; }
  bool lockKnown() const { return (state & kLockKnown) != 0; }
  bool locked() const { return (state & kLocked) != 0; }
};

class CsvSink;

class Store {
 public:
  static constexpr double kDefaultWindow = 24 * 3600.0;  // seconds kept
  static constexpr double kDefaultResolution = 1.0;      // seconds between two kept samples

  explicit Store(double windowSeconds = kDefaultWindow,
                 double resolutionSeconds = kDefaultResolution);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // What was read or written. DAC channels: 0 phase, 1 amplitude, 2 delayed phase, 3 delayed
  // amplitude (the MAX5715's channel order).
  void NoteConnected(bool connected);
  void NoteLock(bool locked);
  void NoteTemperature(double celsius);
  void NoteFrequency(double ghz);
  void NoteDac(int channel, double volts);
  void NoteMarker(Marker marker);
  // Keeps what was noted since the last kept sample, as a sample at program time now, when it
  // differs from that sample (or holds a marker) and one interval has passed since it. The
  // supervisor calls it on every tick, so everything noted within one tick (a bring-up and what
  // it writes) lands in one sample.
  void Poll(double now);

  // Samples kept, oldest first. Every kept sample has a sequence number one above the one
  // before it (the first is 1): CopySince(seq) returns those after seq, so a viewer fetches
  // only what is new. Count() is how many are held now.
  std::vector<Sample> CopySince(std::uint64_t seq, std::uint64_t* lastSeq = nullptr) const;
  std::vector<Sample> CopyLast(std::size_t count) const;
  std::size_t Count() const;
  // The state as last noted (not yet kept as a sample), and the newest sequence number: what a
  // reader that shows the present takes, with no bus traffic.
  Sample Latest(std::uint64_t* lastSeq = nullptr) const;
  // The most samples the store can hold, and the bytes its ring takes: the memory bound.
  std::size_t Capacity() const { return capacity_; }
  std::size_t RingBytes() const;
  double Window() const { return window_; }
  double Resolution() const { return resolution_; }

  // Every kept sample is also appended to this file (CSV, rotated at limitBytes). False with
  // why set when it cannot be opened; the store keeps recording either way.
  bool OpenCsv(const std::string& path, long limitBytes, std::string* why);
  void CloseCsv();
  // Seconds to add to program time for the wall-clock (UTC) column of the CSV text.
  void SetWallOffset(double seconds);
  double WallOffset() const;

  // Back to empty, as at start (keeps the CSV file).
  void Clear();

 private:
  void NotePhase(int i, float v);
  Sample Candidate(double now) const;
  void Settle(double now);  // keeps the candidate when it is due
  void Keep(const Sample& s);

  const double window_;
  const double resolution_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  // Allocated once, capacity_ entries, left unwritten: a slot's page becomes resident only
  // when a sample is kept in it, so the memory grows with the history up to the bound instead
  // of being touched whole at start-up (which cost a headless start 5 MB and its page faults).
  struct RingFree {
    void operator()(Sample* p) const { ::operator delete(p); }
  };
  std::unique_ptr<Sample, RingFree> ring_;
  std::size_t head_ = 0;  // index of the oldest kept sample
  std::size_t count_ = 0;
  std::uint64_t lastSeq_ = 0;  // sequence number of the newest kept sample
  bool haveLast_ = false;
  Sample last_;                     // newest kept sample
  Sample current_;                  // the state as last noted
  bool lockDropped_ = false;        // an unlock was noted since the last kept sample
  bool connectionDropped_ = false;  // a disconnection was noted since the last kept sample
  std::uint8_t pendingMarkers_ = 0;
  double wallOffset_ = 0;
  std::unique_ptr<CsvSink> csv_;
};

// The CSV text: a header line, then one line per sample. Locale-independent (a decimal
// point whatever the locale); a value never noted is an empty field.
std::string CsvHeader();
std::string CsvLine(const Sample& s, double wallOffset);
std::string CsvText(const std::vector<Sample>& samples, double wallOffset);

}  // namespace history

namespace history {

// The whole history in memory written to path as CSV, replacing the file only once complete.
bool ExportCsv(const Store& store, const std::string& path, std::string* why);

}  // namespace history
