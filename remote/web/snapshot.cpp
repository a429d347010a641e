/*
 * Renders the instrument's present state and recent history as text for the web port: JSON for the
 * page, metrics for Prometheus and an XML identification document. StatusJson and MetricsText
 * combine panel controls, the recorder's latest sample and the list of interfaces, while
 * HistoryJson pages through the recorder's samples. Identify supplies the identity fields for the
 * status, the metrics and the XML. Each call builds its string afresh and nothing is cached here.
 * Strings from outside go through the escaping of their own format: JsonString, LabelValue or
 * XmlEscape.
 */
#include "remote/web/snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/runtime.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "remote/counters.h"
#include "remote/interfaces.h"
#include "remote/tree.h"
#include "remote/web/json.h"

namespace web {
namespace {

double Value(int panel, int ctrl) {
  double v = 0;
  GetCtrlVal(panel, ctrl, &v);
  return v;
}

bool On(int panel, int ctrl) {
  int v = 0;
  GetCtrlVal(panel, ctrl, &v);
  return v != 0;
}

// The label takes two lookups, the selected index and then its text; if either reports a negative
// status the result is empty.
std::string RingLabel(int panel, int ctrl) {
  int index = 0;
  std::string label;
  if (GetCtrlIndex(panel, ctrl, &index) < 0 || GetLabelFromIndex(panel, ctrl, index, &label) < 0) {
    return {};
  }
  return label;
}

// The frequency with the digits the panel's entry box shows.
std::string FrequencyAsShown() {
  int precision = 6;
  GetCtrlAttribute(panelMain, PANELMAIN_FREQUENCY, ATTR_PRECISION, &precision);
  // A precision outside 0 to 12 falls back to 6, which also keeps the text short enough for the
  // buffer at ordinary frequencies.
  if (precision < 0 || precision > 12) precision = 6;
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", precision, Value(panelMain, PANELMAIN_FREQUENCY));
  return text;
}

std::string HostName() {
  // gethostname need not terminate a name it cuts short, so it is told of one byte less than the
  // buffer has and the last zero stays in place.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string WorkingFolder() {
  std::vector<char> path(PATH_MAX);
  if (getcwd(path.data(), path.size()) == nullptr) return {};
  return path.data();
}

// A two-element JSON array, the delayed channel second. A NaN voltage becomes null, so the array
// keeps its length.
std::string Pair(float a, float b) {
  return "[" + JsonNumber(a, 6) + "," + JsonNumber(b, 6) + "]";
}

// One pass over the input, so the ampersands that the replacements bring in are not escaped again.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A label value in the text exposition: backslash, quote and line break escaped.
std::string LabelValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// NaN is spelled out because printf would write it in lower case, possibly with a sign. With the
// default 12 digits a frequency such as 12500000000 still prints in full, without an exponent.
std::string MetricNumber(double v, int digits = 12) {
  if (std::isnan(v)) return "NaN";
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

// Writes the two header lines of a metric family; call it once per family, before that family's
// samples.
void Metric(std::string* out, const char* name, const char* type, const char* help) {
  *out += "# HELP ";
  *out += name;
  *out += ' ';
  *out += help;
  *out += "\n# TYPE ";
  *out += name;
  *out += ' ';
  *out += type;
  *out += '\n';
}

// The series is written as given, so label values in it must already have gone through LabelValue.
void Sample(std::string* out, const std::string& series, double v, int digits = 12) {
  *out += series;
  *out += ' ';
  *out += MetricNumber(v, digits);
  *out += '\n';
}

}  // namespace

// Splits the identity at its first three commas. The fourth field takes the rest, commas included:
// "A,B,C,1,2" gives firmware "1,2". With fewer fields, as in "A,B", the remaining ones stay empty.
Identification Identify() {
  const std::string idn = scpi::Identity();
  Identification id;
  std::string* fields[] = {&id.manufacturer, &id.model, &id.serial, &id.firmware};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t comma = i == 3 ? std::string::npos : idn.find(',', start);
    *fields[i] = idn.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return id;
}

std::string StatusJson(const std::string& lastError) {
  const Identification id = Identify();
  std::uint64_t seq = 0;
  // The sample and its sequence number come from one call, so a client can pass history_seq to
  // HistoryJson as since and carry on from this state.
  const history::Sample now = history::Recorder().Latest(&seq);
  // The recorder may still hold a sample from a board that is gone, so lock and temperature are
  // reported only while connected. The lock is null rather than false when it is not known.
  const bool connected = scpi::BoardConnected();
  const double ghz = Value(panelMain, PANELMAIN_FREQUENCY);
  std::string j = "{";
  j += "\"manufacturer\":" + JsonString(id.manufacturer);
  j += ",\"model\":" + JsonString(id.model);
  j += ",\"serial\":" + JsonString(id.serial);
  j += ",\"firmware\":" + JsonString(id.firmware);
  j += ",\"connected\":" + JsonBool(connected);
  j += ",\"locked\":" +
       (connected && now.lockKnown() ? JsonBool(now.locked()) : std::string("null"));
  j += ",\"temperature_c\":" + JsonNumber(connected ? now.temperature : history::kNoneF, 4);
  // The panel holds GHz; rounding to whole hertz removes the fraction that the binary
  // multiplication can leave.
  j += ",\"frequency_hz\":" + JsonNumber(std::round(ghz * 1e9), 15);
  // Sent as a string to keep trailing zeros: 2.5 at a precision of 3 reads "2.500".
  j += ",\"frequency_ghz\":" + JsonString(FrequencyAsShown());
  j += ",\"pattern\":" + JsonString(RingLabel(panelMain, PANELMAIN_DATA_SELECT));
  j += ",\"amplitude_v\":[" + JsonNumber(Value(panelMain, PANELMAIN_DATA_AMPLITUDE), 6) + "," +
       JsonNumber(Value(panelMain, PANELMAIN_DATA_AMPLITUDE_DEL), 6) + "]";
  j += ",\"phase_v\":[" + JsonNumber(Value(panelMain, PANELMAIN_PHASE_SHIFT), 6) + "," +
       JsonNumber(Value(panelMain, PANELMAIN_PHASE_SHIFT_DEL), 6) + "]";
  j += ",\"dac_amplitude_v\":" + Pair(now.amplitude[0], now.amplitude[1]);
  j += ",\"dac_phase_v\":" + Pair(now.phase[0], now.phase[1]);
  j += ",\"outputs_on\":" + JsonBool(On(panelMain, PANELMAIN_ALL_ENABLE));
  j += ",\"clock_source\":" +
       JsonString(On(panelMain, PANELMAIN_EXTERNAL_FS) ? "external" : "internal");
  // Drift and sweep are read from their panel controls, as the outputs are, not from the recorder.
  j += ",\"drift_running\":" + JsonBool(On(panelMore, PANELMORE_PRBS_DRIFT));
  j += ",\"sweep_running\":" + JsonBool(On(panelMore, PANELMORE_STAIRCASE_BUTTON));
  j += ",\"last_error\":" + JsonString(lastError);
  j += ",\"history_seq\":" + std::to_string(seq);
  j += ",\"host\":" + JsonString(HostName());
  j += ",\"workdir\":" + JsonString(WorkingFolder());
  j += ",\"interfaces\":[";
  bool first = true;
  for (const scpi::InterfaceEntry& e : scpi::Interfaces()) {
    if (!first) j += ',';
    first = false;
    j += "{\"name\":" + JsonString(e.name) + ",\"address\":" + JsonString(e.address) +
         ",\"port\":" + std::to_string(e.port) + ",\"visa\":" + JsonString(e.visa) + "}";
  }
  j += "]}";
  return j;
}

// Returns one page of samples newer than since. With since 100, 500 samples up to number 600 and
// max 200, last becomes 600 - 300 = 300, the samples up to 300 are kept and more is true. The
// caller passes that 300 as the next since. With max 0 the page is empty and seq does not advance.
std::string HistoryJson(std::uint64_t since, std::size_t max) {
  const history::Store& store = history::Recorder();
  std::uint64_t last = 0;
  std::vector<history::Sample> samples = store.CopySince(since, &last);
  const bool more = samples.size() > max;
  if (more) {
    // The oldest ones first; the caller asks again from the sequence given.
    last -= samples.size() - max;
    // Cuts from the newest end, in step with the lowered sequence number; dropping the oldest
    // instead would leave a gap the client never asks for again.
    samples.resize(max);
  }
  std::string j = "{\"seq\":" + std::to_string(last) + ",\"more\":" + JsonBool(more) +
                  ",\"now\":" + JsonNumber(Timer(), 12) +
                  ",\"wall_offset\":" + JsonNumber(store.WallOffset(), 15) + ",\"samples\":[";
  // Roughly 90 characters per sample, reserved to avoid repeated reallocation; longer rows still
  // fit, as the string grows.
  j.reserve(j.size() + samples.size() * 90);
  bool first = true;
  for (const history::Sample& s : samples) {
    if (!first) j += ',';
    first = false;
    j += '[';
    j += JsonNumber(s.time, 12);
    j += ',' + std::to_string(s.state) + ',' + std::to_string(s.markers);
    j += ',' + JsonNumber(s.temperature, 4);
    j += ',' + JsonNumber(s.frequencyGhz, 12);
    // Readers find values by position, so this order is part of the format: both amplitudes, both
    // phases, then low and high for each channel in turn. A missing value must stay as null, or
    // those after it would shift.
    for (float v : {s.amplitude[0], s.amplitude[1], s.phase[0], s.phase[1], s.phaseLow[0],
                    s.phaseHigh[0], s.phaseLow[1], s.phaseHigh[1]}) {
      j += ',' + JsonNumber(v, 5);
    }
    j += ']';
  }
  j += "]}";
  return j;
}

// Each family is written as its header followed directly by its samples, as the exposition format
// groups them. Values that are not known are given as NaN rather than left out, so their series do
// not vanish while no board is connected.
std::string MetricsText() {
  const Identification id = Identify();
  const history::Sample now = history::Recorder().Latest();
  const bool connected = scpi::BoardConnected();
  std::string m;
  m.reserve(3000);
  Metric(&m, "prbsgen_info", "gauge", "The instrument's identity as *IDN? gives it.");
  Sample(&m,
         "prbsgen_info{serial=\"" + LabelValue(id.serial) + "\",model=\"" + LabelValue(id.model) +
             "\",version=\"" + LabelValue(id.firmware) + "\"}",
         1);
  Metric(&m, "prbsgen_board_connected", "gauge", "1 while a board is open and answering.");
  Sample(&m, "prbsgen_board_connected", connected ? 1 : 0);
  Metric(&m, "prbsgen_synthesizer_locked", "gauge",
         "1 while the synthesizer is locked, as last read; NaN when not known.");
  // Three outcomes: 1 locked, 0 unlocked, NaN with no board or no lock reading. Writing 0 for the
  // unknown case would look like a lost lock.
  Sample(&m, "prbsgen_synthesizer_locked",
         connected && now.lockKnown() ? (now.locked() ? 1 : 0) : std::nan(""));
  Metric(&m, "prbsgen_synthesizer_temperature_celsius", "gauge",
         "The synthesizer's temperature as last read; NaN when never read.");
  Sample(&m, "prbsgen_synthesizer_temperature_celsius", connected ? now.temperature : std::nan(""),
         6);
  Metric(&m, "prbsgen_frequency_hertz", "gauge", "The output frequency set.");
  Sample(&m, "prbsgen_frequency_hertz", std::round(Value(panelMain, PANELMAIN_FREQUENCY) * 1e9));
  Metric(&m, "prbsgen_outputs_on", "gauge", "1 while the outputs are on, 0 while muted.");
  Sample(&m, "prbsgen_outputs_on", On(panelMain, PANELMAIN_ALL_ENABLE) ? 1 : 0);
  Metric(&m, "prbsgen_dac_volts", "gauge", "The voltage last written to each DAC channel.");
  // These names are fixed and need no escaping, unlike the interface names further down.
  const std::pair<const char*, float> channels[] = {{"amplitude", now.amplitude[0]},
                                                    {"amplitude_delayed", now.amplitude[1]},
                                                    {"phase", now.phase[0]},
                                                    {"phase_delayed", now.phase[1]}};
  for (const auto& [name, v] : channels) {
    // Single precision as the history keeps them: six digits, not the float's binary tail.
    Sample(&m, std::string("prbsgen_dac_volts{channel=\"") + name + "\"}", v, 6);
  }
  Metric(&m, "prbsgen_drift_running", "gauge", "1 while the phase drift runs.");
  Sample(&m, "prbsgen_drift_running", On(panelMore, PANELMORE_PRBS_DRIFT) ? 1 : 0);
  Metric(&m, "prbsgen_sweep_running", "gauge", "1 while the frequency staircase runs.");
  Sample(&m, "prbsgen_sweep_running", On(panelMore, PANELMORE_STAIRCASE_BUTTON) ? 1 : 0);
  Metric(&m, "prbsgen_unlock_events_total", "counter",
         "Times the synthesizer was read unlocked after being locked.");
  Sample(&m, "prbsgen_unlock_events_total", static_cast<double>(counters::Unlocks()));
  Metric(&m, "prbsgen_bringups_total", "counter", "Board bring-ups since start.");
  Sample(&m, "prbsgen_bringups_total", static_cast<double>(counters::BringUps()));
  Metric(&m, "prbsgen_disconnects_total", "counter", "Times an open board was lost.");
  Sample(&m, "prbsgen_disconnects_total", static_cast<double>(counters::Disconnects()));
  Metric(&m, "prbsgen_remote_commands_total", "counter",
         "Remote-control lines run, per interface.");
  // Every interface that runs has its series from the start, at 0 until it runs a line.
  std::vector<std::pair<std::string, std::uint64_t>> lines = counters::RemoteLines();
  // Starts from the counted lines and adds only the interfaces absent from them, since the same
  // series twice would be invalid. A counted interface that is no longer registered keeps its
  // series.
  for (const scpi::InterfaceEntry& e : scpi::Interfaces()) {
    const bool counted =
        std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == e.name; });
    if (!counted) lines.emplace_back(e.name, 0);
  }
  for (const auto& [name, count] : lines) {
    Sample(&m, "prbsgen_remote_commands_total{interface=\"" + LabelValue(name) + "\"}",
           static_cast<double>(count));
  }
  Metric(&m, "prbsgen_remote_errors_total", "counter",
         "Errors queued by remote-control commands, every interface.");
  Sample(&m, "prbsgen_remote_errors_total", static_cast<double>(counters::RemoteErrors()));
  return m;
}

// The identity, host name and VISA strings are escaped; the rest is fixed text. A host name that
// cannot be read leaves the Hostname element empty.
std::string LxiIdentificationXml() {
  const Identification id = Identify();
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<LXIDevice xmlns=\"http://www.lxistandard.org/InstrumentIdentification/1.0\">\n";
  x += "  <Manufacturer>" + XmlEscape(id.manufacturer) + "</Manufacturer>\n";
  x += "  <Model>" + XmlEscape(id.model) + "</Model>\n";
  x += "  <SerialNumber>" + XmlEscape(id.serial) + "</SerialNumber>\n";
  x += "  <FirmwareRevision>" + XmlEscape(id.firmware) + "</FirmwareRevision>\n";
  x += "  <ManufacturerDescription>PRBS pattern generator</ManufacturerDescription>\n";
  x += "  <HomepageURL>/</HomepageURL>\n";
  x += "  <IdentificationURL>/lxi/identification</IdentificationURL>\n";
  const std::string host = HostName();
  x += "  <Interface InterfaceType=\"LXI\" IPType=\"IPv4\" InterfaceName=\"eth0\">\n";
  x += "    <Hostname>" + XmlEscape(host) + "</Hostname>\n";
  for (const scpi::InterfaceEntry& e : scpi::Interfaces()) {
    // Only interfaces with a VISA resource string have an address to give here; the web port
    // registers itself with an empty one and is skipped.
    if (e.visa.empty()) continue;
    x += "    <InstrumentAddressString>" + XmlEscape(e.visa) + "</InstrumentAddressString>\n";
  }
  x += "  </Interface>\n";
  x += "</LXIDevice>\n";
  return x;
}

}  // namespace web
