// The history as CSV text. Numbers are written with std::to_chars, which knows no locale: a
// decimal-comma locale would otherwise put commas inside the fields.
#include <charconv>
#include <cmath>
#include <ctime>
#include <string>

#include "core/atomic_write.h"
#include "history/store.h"

namespace history {

namespace {

// Appends value with exactly the given decimals. A number too long for the 64 characters makes
// to_chars report an error, and the field then stays empty as for NaN.
void Fixed(std::string* out, double value, int decimals) {
  if (std::isnan(value)) return;  // never noted: an empty field
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) out->append(buf, r.ptr);
}

// width is a minimum: 7 at width 2 gives "07", while a longer number is written in full.
void Int(std::string* out, long long value, int width) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  const auto len = static_cast<int>(r.ptr - buf);
  for (int i = len; i < width; ++i) *out += '0';
  out->append(buf, r.ptr);
}

// "2026-12-15T18:00:00.250Z"
void Utc(std::string* out, double seconds) {
  if (!std::isfinite(seconds)) return;
  // floor rather than a cast keeps the fraction at or above zero before 1970: -0.25 becomes second
  // -1 plus 0.750.
  const double whole = std::floor(seconds);
  const auto t = static_cast<std::time_t>(whole);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return;
  Int(out, tm.tm_year + 1900LL, 4);
  *out += '-';
  Int(out, tm.tm_mon + 1, 2);
  *out += '-';
  Int(out, tm.tm_mday, 2);
  *out += 'T';
  Int(out, tm.tm_hour, 2);
  *out += ':';
  Int(out, tm.tm_min, 2);
  *out += ':';
  Int(out, tm.tm_sec, 2);
  *out += '.';
  // Milliseconds are cut, not rounded. A time a hair below a whole second can make the difference
  // exactly 1.0, and the limit of 999 keeps that from becoming four digits.
  Int(out, std::min(999LL, static_cast<long long>((seconds - whole) * 1000)), 3);
  *out += 'Z';
}

}  // namespace

std::string CsvHeader() {
  return "time_s,utc,connected,locked,temperature_c,frequency_ghz,amplitude_v,"
         "amplitude_delayed_v,phase_v,phase_delayed_v,phase_min_v,phase_max_v,phase_delayed_min_v,"
         "phase_delayed_max_v,markers\n";
}

// The fields must stay in the order of CsvHeader, which names the columns separately.
std::string CsvLine(const Sample& s, double wallOffset) {
  std::string out;
  out.reserve(128);
  Fixed(&out, s.time, 3);
  out += ',';
  Utc(&out, s.time + wallOffset);
  out += ',';
  out += s.connected() ? '1' : '0';
  out += ',';
  // An unknown lock leaves the field empty, which differs from 0, an unlock that was read.
  if (s.lockKnown()) out += s.locked() ? '1' : '0';
  out += ',';
  Fixed(&out, s.temperature, 2);
  out += ',';
  Fixed(&out, s.frequencyGhz, 9);
  for (float v : {s.amplitude[0], s.amplitude[1], s.phase[0], s.phase[1], s.phaseLow[0],
                  s.phaseHigh[0], s.phaseLow[1], s.phaseHigh[1]}) {
    out += ',';
    Fixed(&out, v, 4);
  }
  out += ',';
  // Empty before the first name, ";" after it: markers 5 (1 + 4) gives "bring-up;remote".
  const char* sep = "";
  for (const auto& [bit, name] :
       {std::pair{kBringUp, "bring-up"}, std::pair{kConfigLoad, "config-load"},
        std::pair{kRemoteChange, "remote"}, std::pair{kListStep, "list-step"}}) {
    if ((s.markers & bit) == 0) continue;
    out += sep;
    out += name;
    sep = ";";
  }
  out += '\n';
  return out;
}

std::string CsvText(const std::vector<Sample>& samples, double wallOffset) {
  std::string out = CsvHeader();
  out.reserve(out.size() + samples.size() * 100);
  for (const Sample& s : samples) out += CsvLine(s, wallOffset);
  return out;
}

bool ExportCsv(const Store& store, const std::string& path, std::string* why) {
  // Sequence numbers start at 1, so 0 asks for everything held. CopySince returns a copy, so the
  // store's lock is not held while the text is built and written.
  return WriteFileWhole(path, CsvText(store.CopySince(0), store.WallOffset()), why);
}

}  // namespace history
