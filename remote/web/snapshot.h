// What the web port shows of the instrument, taken from what the program already holds: the
// panel controls (the settings as the panel shows them), the history's latest state (lock,
// temperature, the voltages written to the DAC) and the running totals. Nothing here touches
// the bus. Runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

namespace web {

struct Identification {
  std::string manufacturer, model, serial, firmware;  // the fields of *IDN?
};
Identification Identify();

// The live state as JSON (GET /api/status and the event stream). lastError is the error the
// last web command queued ("" for none).
std::string StatusJson(const std::string& lastError);
// The history kept after sequence number since, at most max samples, as JSON:
// {"seq":N,"more":B,"now":T,"wall_offset":S,"samples":[[time,state,markers,temperature,frequency_ghz,
// amplitude,amplitude_delayed,phase,phase_delayed,phase_min,phase_max,phase_delayed_min,
// phase_delayed_max],...]}; seq is that of the last sample given, more tells that further
// samples follow it, now is the program time at which the newest sample's state still held.
std::string HistoryJson(std::uint64_t since, std::size_t max);
// The Prometheus text exposition of the metrics.
std::string MetricsText();
// The LXI identification document.
std::string LxiIdentificationXml();

}  // namespace web
