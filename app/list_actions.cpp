/*
 * Connects the operator's list commands to the list engine in clock/list.h. Text from a file is
 * parsed and checked in full before any of it reaches the engine, so a malformed file changes
 * nothing. The window reads and drives the list through one table of functions, kSide, handed over
 * when the window is shown. The engine holds the points and the run state; nothing is cached here.
 * Refusals and file errors raised from the window's commands end in a message box.
 */
#include "app/list_actions.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/shell.h"
#include "clock/list.h"
#include "panel/panel.h"

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The carriage return is trimmed at the end only: std::getline leaves it there when a file has
  // CRLF line ends.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// A number written with a decimal point, whatever the locale; false when the field is more.
bool Number(std::string_view field, double* value) {
  field = Trim(field);
  // std::from_chars takes no leading plus sign, so one is removed first.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value);
  // All of the field must be used up: "1.5GHz" stops at the G and is refused. The isfinite test
  // refuses "inf" and "nan", which std::from_chars accepts.
  return ec == std::errc() && end == field.data() + field.size() && std::isfinite(*value);
}

// Splits at commas and semicolons alike. The result views the caller's line, which must outlive
// it, and holds at least one field, so f[0] exists even for an empty line. An empty field is kept:
// "1.5,,0.2" gives "1.5", "" and "0.2".
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    // The end of the line counts as a separator, which is how the last field gets out.
    if (i == line.size() || line[i] == ',' || line[i] == ';') {
      out.push_back(Trim(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

std::string Refused(int line, const std::string& why) {
  return "line " + std::to_string(line) + ": " + why;
}

void ShowList() {
  if (const WindowHooks* window = WindowSide()) window->showList(ListWindowSide());
}

std::string ChooseFile(const char* title, int button) {
  char path[260] = {};
  const int got = FileSelectPopupEx("", "*.csv", ".csv", title, button, 0, 1, path);
  if (got == VAL_NO_FILE_SELECTED) return "";
  // A save may name a new file or an existing one; a load needs one that exists.
  if (button == VAL_LOAD_BUTTON && got != VAL_EXISTING_FILE_SELECTED) return "";
  return path;
}

// ---- the window's table ------------------------------------------------------------------------

std::size_t PointCount() {
  return list::Frequencies().size();
}

// One row of the table. A single amplitude or dwell stands for every point, otherwise row i takes
// entry i; NaN marks a value the list does not have.
ListSide::Point PointAt(std::size_t i) {
  const auto& f = list::Frequencies();
  const auto& a = list::Amplitudes();
  const auto& d = list::Dwells();
  ListSide::Point p{std::nan(""), std::nan(""), std::nan("")};
  if (i < f.size()) p.ghz = f[i];
  if (a.size() == 1) p.volts = a[0];
  if (a.size() > 1 && i < a.size()) p.volts = a[i];
  if (d.size() == 1) p.dwell = d[0];
  if (d.size() > 1 && i < d.size()) p.dwell = d[i];
  return p;
}

int Phase() {
  switch (list::State()) {
    case list::Phase::Idle:
      return 0;
    case list::Phase::WaitingForTrigger:
      return 1;
    case list::Phase::Running:
      return 2;
  }
  return 0;
}

void Say(list::Refusal r) {
  if (r != list::Refusal::None) {
    MessagePopup("List", (std::string("The list does not run: ") + list::RefusalText(r)).c_str());
  }
}

void Load() {
  const std::string path = ChooseFile("Load a list (GHz, V, s per line)", VAL_LOAD_BUTTON);
  if (path.empty()) return;
  std::string why;
  if (!LoadListFile(path, &why)) {
    MessagePopup("List", ("List not loaded from " + path + ": " + why).c_str());
  }
}

void Run() {
  // The mode is set before the start, so a refusal from Start() concerns list mode.
  list::SetMode(list::Mode::List);
  Say(list::Start());
}

void Stop() {
  list::Abort();
}

void Fire() {
  Say(list::Fire());
}

// Source 1 is the bus trigger and any other value the immediate one, matching the number kSide
// reports back.
void SetTrigger(int source) {
  list::SetTrigger(source == 1 ? list::Trigger::Bus : list::Trigger::Immediate);
}

void Export() {
  const std::string path = ChooseFile("Export the list's record as CSV", VAL_SAVE_BUTTON);
  if (path.empty()) return;
  std::string why;
  if (!ExportListRecord(path, &why)) {
    MessagePopup("List", ("Record not exported to " + path + ": " + why).c_str());
  }
}

// Filled by position, so the entries must stay in the order of ListSide's members.
const ListSide kSide{
    PointCount,
    PointAt,
    list::CurrentStep,
    list::CurrentRepetition,
    list::Count,
    Phase,
    [] { return static_cast<int>(list::TriggerSource() == list::Trigger::Bus ? 1 : 0); },
    [] { return list::Records().size(); },
    [](std::size_t index, double* settle, bool* locked) {
      const list::Record* r = list::LatestRecord(index);
      // Without a record for this point the two outputs are left untouched.
      if (r == nullptr) return false;
      *settle = r->settleSeconds;
      *locked = r->locked;
      return true;
    },
    Load,
    Run,
    Stop,
    Fire,
    SetTrigger,
    list::SetCount,
    Export,
};

}  // namespace

int open_list(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) ShowList();
  return 0;
}

void open_list_menu(int, int, void*, int) {
  ShowList();
}

const ListSide* ListWindowSide() {
  return &kSide;
}

// Collects the columns in local vectors and gives them to the engine only once every line has
// passed. Amplitude and dwell are optional, but each must be given on all points or on none.
bool LoadListText(const std::string& text, std::string* why) {
  std::vector<double> ghz, volts, dwells;
  int withVolts = 0, withDwell = 0;
  int firstVoltsLine = 0, firstBareLine = 0, firstDwellLine = 0, firstNoDwellLine = 0;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  bool seenData = false;
  while (std::getline(in, raw)) {
    // Blank and comment lines are counted too, so a refusal names the line as an editor shows it.
    ++line;
    const std::string_view l = Trim(raw);
    if (l.empty() || l.front() == '#') continue;
    const std::vector<std::string_view> f = Fields(l);
    double v = 0;
    // Only the file's very first line may be a header: "GHz,V,s" is skipped there but refused
    // further down.
    if (!seenData && line == 1 && !Number(f[0], &v)) continue;  // a header
    seenData = true;
    if (f.size() > 3) {
      *why = Refused(line, "more than three fields");
      return false;
    }
    double g = 0;
    if (!Number(f[0], &g)) {
      *why = Refused(line, "the frequency is not a number");
      return false;
    }
    // The small margin keeps rounding from refusing a value at either limit.
    if (!(g >= 0.05 - 1e-12 && g <= 22.6 + 1e-12)) {
      *why = Refused(line, "the frequency is outside 0.05 to 22.6 GHz");
      return false;
    }
    ghz.push_back(g);
    if (f.size() >= 2 && !f[1].empty()) {
      if (!Number(f[1], &v)) {
        *why = Refused(line, "the amplitude is not a number");
        return false;
      }
      volts.push_back(v);
      if (withVolts++ == 0) firstVoltsLine = line;
    } else if (firstBareLine == 0) {
      firstBareLine = line;
    }
    if (f.size() == 3 && !f[2].empty()) {
      if (!Number(f[2], &v) || v < 0 || v > list::kMaxDwellSeconds) {
        *why = Refused(line, "the dwell is not a number of 0 to 86400 s");
        return false;
      }
      dwells.push_back(v);
      if (withDwell++ == 0) firstDwellLine = line;
    } else if (firstNoDwellLine == 0) {
      firstNoDwellLine = line;
    }
    if (ghz.size() > list::kMaxPoints) {
      *why = Refused(line, "more than 1000 points");
      return false;
    }
  }
  if (ghz.empty()) {
    *why = "no point in the file";
    return false;
  }
  if (withVolts != 0 && firstBareLine != 0) {
    *why = Refused(firstBareLine,
                   "no amplitude, while line " + std::to_string(firstVoltsLine) + " gives one");
    return false;
  }
  if (withDwell != 0 && firstNoDwellLine != 0) {
    *why = Refused(firstNoDwellLine,
                   "no dwell, while line " + std::to_string(firstDwellLine) + " gives one");
    return false;
  }
  if (list::Busy()) {
    *why = "a list runs";
    return false;
  }
  // Checked before anything changes: an amplitude outside the slide's range.
  const std::vector<double> keepVolts = list::Amplitudes();
  if (list::SetAmplitudes(volts) != list::Refusal::None) {
    *why = "an amplitude is outside the data amplitude's range";
    return false;
  }
  if (list::SetFrequencies(ghz) != list::Refusal::None) {
    // The amplitudes were already replaced, so the earlier ones are put back.
    list::SetAmplitudes(keepVolts);
    *why = "the frequencies were refused";
    return false;
  }
  // A file without dwells skips this call, whereas the amplitudes are passed on even when empty.
  if (!dwells.empty()) list::SetDwells(dwells);
  return true;
}

bool LoadListFile(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot be read";
    return false;
  }
  std::ostringstream text;
  // A list is at most 1000 short lines; a file much larger than that is no list.
  constexpr std::streamsize kMaxBytes = 1 << 20;
  std::string buffer(static_cast<std::size_t>(kMaxBytes) + 1, '\0');
  // Asks for one byte more than allowed: a count of 1048577 shows the file is too large without
  // reading the rest. A shorter file sets the stream's fail bit, so gcount() decides, not the
  // stream's state.
  in.read(buffer.data(), kMaxBytes + 1);
  if (in.gcount() > kMaxBytes) {
    *why = "larger than 1 MiB";
    return false;
  }
  buffer.resize(static_cast<std::size_t>(in.gcount()));
  return LoadListText(buffer, why);
}

bool ExportListRecord(const std::string& path, std::string* why) {
  const std::string text = list::RecordsCsv();
  // Written beside the target and renamed over it, so a failed write leaves an earlier export
  // intact.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the test, since buffered text may meet a full disk only now. The enclosing
    // block then closes the file ahead of the rename.
    out.flush();
    if (!out) {
      *why = "cannot be written";
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *why = "cannot be replaced";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
