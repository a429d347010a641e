// The command tree of the remote-control port over the main and "More" panels. A setting is
// refused (and nothing changes) when its value is out of the control's range, or when the
// control is dimmed or hidden on the panel, where an operator could not change it either.
#include "app/scpi_commands.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "app/shell.h"
#include "persist/settings.h"
#include "board/config.h"
#include "spi/lmx2820.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "panel/uir_types.h"
#include "usb/connection.h"

namespace scpi {
namespace {

constexpr std::size_t kMaxDetail = 100;
constexpr std::size_t kMaxFileName = 255;

// A call of one handler: the parsed command, the suffixes of its '#' nodes, the response.
struct Call {
  Session& session;
  const Command& cmd;
  std::vector<int> suffixes;
  std::string response;
  std::string detail;
};

using Handler = std::function<int(Call&)>;

struct Entry {
  std::string pattern;
  Handler set;    // null: no setting form
  Handler query;  // null: no query form
  std::vector<PatternNode> nodes;
};

// ---- panel access -----------------------------------------------------------------------------

int Attr(int panel, int ctrl, int attribute) {
  int v = 0;
  GetCtrlAttribute(panel, ctrl, attribute, &v);
  return v;
}

// An operator cannot change a dimmed or hidden control; neither can a remote client.
int CheckOperable(Call& c, int panel, int ctrl) {
  if (Attr(panel, ctrl, ATTR_DIMMED) != 0 || Attr(panel, ctrl, ATTR_VISIBLE) == 0) {
    c.detail = "the control is dimmed or hidden on the panel";
    return kSettingsConflict;
  }
  return 0;
}

int IntVal(int panel, int ctrl) {
  int v = 0;
  GetCtrlVal(panel, ctrl, &v);
  return v;
}

double DoubleVal(int panel, int ctrl) {
  double v = 0;
  GetCtrlVal(panel, ctrl, &v);
  return v;
}

// One parameter, exactly.
int OneParam(Call& c) {
  if (c.cmd.params.empty()) return kMissingParameter;
  if (c.cmd.params.size() > 1) return kParameterNotAllowed;
  return 0;
}

int NoParam(Call& c) {
  return c.cmd.params.empty() ? 0 : kParameterNotAllowed;
}

// ---- numeric controls -------------------------------------------------------------------------

struct NumberCtrl {
  int* panel;
  int ctrl;
  int ctrl2;         // the control of suffix 2 (0: the header takes no suffix)
  const char* unit;  // base unit of the remote value: "HZ", "V", "S" or ""
  double perUnit;    // remote value = control value * perUnit
  double maxIfNone;  // remote maximum when the control has none
  bool integer;
  int digits;  // significant digits of the answer
};

int ControlOf(const NumberCtrl& n, Call& c, int* ctrl) {
  const int suffix = c.suffixes.empty() ? 1 : c.suffixes[0];
  if (suffix == 1) {
    *ctrl = n.ctrl;
  } else if (suffix == 2 && n.ctrl2 != 0) {
    *ctrl = n.ctrl2;
  } else {
    return kHeaderSuffixOutOfRange;
  }
  return 0;
}

NumericSpec SpecOf(const NumberCtrl& n, int ctrl) {
  double lo = 0, hi = 0;
  GetCtrlAttribute(*n.panel, ctrl, ATTR_MIN_VALUE, &lo);
  GetCtrlAttribute(*n.panel, ctrl, ATTR_MAX_VALUE, &hi);
  NumericSpec spec;
  spec.unit = n.unit;
  spec.integer = n.integer;
  spec.min = lo * n.perUnit;
  spec.max = std::isfinite(hi) && hi < 1e300 ? hi * n.perUnit : n.maxIfNone;
  return spec;
}

// A value as the control's entry box takes it: rounded to the digits the control shows. The
// board follows what was entered there, so a remote value with more digits (10.0001 GHz at
// 1 MHz resolution) would otherwise be read back as set while the board runs at another.
double AsEntered(int panel, int ctrl, double value, bool integer) {
  int precision = -1;
  if (integer || GetCtrlAttribute(panel, ctrl, ATTR_PRECISION, &precision) < 0 || precision < 0) {
    return value;
  }
  const double scale = std::pow(10.0, precision);
  const double rounded = std::round(value * scale) / scale;
  return std::isfinite(rounded) ? rounded : value;
}

Entry NumberEntry(const char* pattern, NumberCtrl n) {
  Entry e;
  e.pattern = pattern;
  e.set = [n](Call& c) {
    int ctrl = 0;
    if (int err = ControlOf(n, c, &ctrl)) return err;
    if (int err = OneParam(c)) return err;
    double v = 0;
    if (int err = ToNumber(c.cmd.params[0], SpecOf(n, ctrl), &v)) return err;
    if (int err = CheckOperable(c, *n.panel, ctrl)) return err;
    OperatorSetValue(*n.panel, ctrl, AsEntered(*n.panel, ctrl, v / n.perUnit, n.integer), true);
    return 0;
  };
  e.query = [n](Call& c) {
    int ctrl = 0;
    if (int err = ControlOf(n, c, &ctrl)) return err;
    const NumericSpec spec = SpecOf(n, ctrl);
    double v = DoubleVal(*n.panel, ctrl) * n.perUnit;
    if (c.cmd.params.size() > 1) return kParameterNotAllowed;
    if (c.cmd.params.size() == 1) {
      const Param& p = c.cmd.params[0];
      if (p.kind != Param::Kind::Character) return kDataTypeError;
      if (p.text == "MIN" || p.text == "MINIMUM") {
        v = spec.min;
      } else if (p.text == "MAX" || p.text == "MAXIMUM") {
        v = spec.max;
      } else {
        return kInvalidCharacterData;
      }
    }
    if (n.integer) v = std::round(v);
    c.response = FormatNumber(v, n.digits);
    return 0;
  };
  return e;
}

// ---- on/off controls --------------------------------------------------------------------------

// A toggle changes only by a click, so it is clicked when it is not already as asked.
int SetToggle(Call& c, int panel, int ctrl, bool on) {
  if ((IntVal(panel, ctrl) != 0) == on) return 0;
  if (int err = CheckOperable(c, panel, ctrl)) return err;
  OperatorClick(panel, ctrl);
  return 0;
}

Entry BoolEntry(const char* pattern, int* panel, int ctrl, bool inverted) {
  Entry e;
  e.pattern = pattern;
  e.set = [=](Call& c) {
    if (int err = OneParam(c)) return err;
    bool on = false;
    if (int err = ToBool(c.cmd.params[0], &on)) return err;
    return SetToggle(c, *panel, ctrl, on != inverted);
  };
  e.query = [=](Call& c) {
    if (int err = NoParam(c)) return err;
    c.response = ((IntVal(*panel, ctrl) != 0) != inverted) ? "1" : "0";
    return 0;
  };
  return e;
}

// ---- rings ------------------------------------------------------------------------------------

std::string UpperCopy(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

int SelectRing(Call& c, int panel, int ctrl, int index) {
  if (int err = CheckOperable(c, panel, ctrl)) return err;
  OperatorSelectIndex(panel, ctrl, index);
  return 0;
}

// A ring chosen by its item labels as shown on the panel (the pattern names follow the board).
Entry LabelRingEntry(const char* pattern, int* panel, int ctrl) {
  Entry e;
  e.pattern = pattern;
  e.set = [=](Call& c) {
    if (int err = OneParam(c)) return err;
    const Param& p = c.cmd.params[0];
    if (p.kind != Param::Kind::Character) return kDataTypeError;
    int count = 0;
    GetNumListItems(*panel, ctrl, &count);
    for (int i = 0; i < count; ++i) {
      std::string label;
      GetLabelFromIndex(*panel, ctrl, i, &label);
      if (UpperCopy(label) == p.text) return SelectRing(c, *panel, ctrl, i);
    }
    c.detail = p.text;
    return kIllegalParameterValue;
  };
  e.query = [=](Call& c) {
    if (int err = NoParam(c)) return err;
    int index = 0;
    std::string label;
    GetCtrlIndex(*panel, ctrl, &index);
    GetLabelFromIndex(*panel, ctrl, index, &label);
    c.response = UpperCopy(label);
    return 0;
  };
  return e;
}

// A ring chosen by a number: remote value = f(item value), one of the listed values only.
Entry NumberRingEntry(const char* pattern, int* panel, int ctrl, const char* unit,
                      double (*toRemote)(int), double lo, double hi) {
  Entry e;
  e.pattern = pattern;
  e.set = [=](Call& c) {
    if (int err = OneParam(c)) return err;
    NumericSpec spec{unit, lo, hi, false};
    double v = 0;
    if (int err = ToNumber(c.cmd.params[0], spec, &v)) return err;
    int count = 0;
    GetNumListItems(*panel, ctrl, &count);
    for (int i = 0; i < count; ++i) {
      int item = 0;
      GetValueFromIndex(*panel, ctrl, i, &item);
      if (std::fabs(toRemote(item) - v) <= 1e-9 * std::fabs(v)) {
        return SelectRing(c, *panel, ctrl, i);
      }
    }
    c.detail = FormatNumber(v);
    return kIllegalParameterValue;
  };
  e.query = [=](Call& c) {
    if (int err = NoParam(c)) return err;
    c.response = FormatNumber(toRemote(IntVal(*panel, ctrl)));
    return 0;
  };
  return e;
}

double DivisionOfItem(int item) {
  return std::ldexp(1.0, item);  // "clock/2^item"
}
double ItemAsIs(int item) {
  return item;
}

// ---- buttons ----------------------------------------------------------------------------------

Entry EventEntry(const char* pattern, std::function<int(Call&)> action) {
  Entry e;
  e.pattern = pattern;
  e.set = [action](Call& c) {
    if (int err = NoParam(c)) return err;
    return action(c);
  };
  return e;
}

Entry QueryEntry(const char* pattern, std::function<int(Call&)> query) {
  Entry e;
  e.pattern = pattern;
  e.query = [query](Call& c) {
    if (int err = NoParam(c)) return err;
    return query(c);
  };
  return e;
}

// ---- board ------------------------------------------------------------------------------------

bool BoardConnected() {
  return usb_connectQ() == 1;
}

int NeedBoard(Call& c) {
  if (BoardConnected()) return 0;
  c.detail = "no board connected";
  return kHardwareMissing;
}

std::string Identity() {
  std::string model = "ZORV20";
  std::string serial = "0";
  if (BoardConnected() && (boardModel == kModelC || boardModel == kModelD)) {
    model += boardModel == kModelC ? "-C" : "-D";
    if (listedSerial[0] != '\0') serial = listedSerial;
  }
  return std::string("ZORV,") + model + "," + serial + "," + kVersion;
}

// ---- files ------------------------------------------------------------------------------------

// A settings file named by a client: a plain name ending in ".cfg" inside the working folder,
// and when it exists, a plain file (no folder, device or link that could lead elsewhere). The
// ending keeps a client from replacing the register image, a trace or anything else there.
int CheckFileName(Call& c, const std::string& name, bool mustExist) {
  if (name.empty() || name.size() > kMaxFileName || name == "." || name == ".." ||
      name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    c.detail = "a plain file name inside the working folder is expected";
    return kFileNameError;
  }
  if (name.size() <= 4 || strcasecmp(name.c_str() + name.size() - 4, ".cfg") != 0) {
    c.detail = "a settings file name ends in .cfg";
    return kFileNameError;
  }
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0) {
    if (errno == ENOENT && !mustExist) return 0;
    c.detail = std::strerror(errno);
    return errno == ENOENT ? kFileNameNotFound : kMassStorageError;
  }
  if (!S_ISREG(st.st_mode)) {
    c.detail = "not a plain file";
    return kFileNameError;
  }
  return 0;
}

int FileNameParam(Call& c, std::string* name) {
  if (int err = OneParam(c)) return err;
  const Param& p = c.cmd.params[0];
  if (p.kind != Param::Kind::String) return kDataTypeError;
  *name = p.text;
  return 0;
}

int StoreSettingsFile(Call& c) {
  std::string name;
  if (int err = FileNameParam(c, &name)) return err;
  if (int err = CheckFileName(c, name, false)) return err;
  if (SaveSettings(name.c_str()) == 0) {
    c.detail = "cannot write " + name;
    return kMassStorageError;
  }
  return 0;
}

// As File > Open does with the chosen file: restore it, then apply the whole configuration.
int LoadSettingsFile(Call& c) {
  std::string name;
  if (int err = FileNameParam(c, &name)) return err;
  if (int err = CheckFileName(c, name, true)) return err;
  const int failures = RestoreSettings(name.c_str());
  if (failures < 0) {
    c.detail = "cannot read " + name;
    return kMassStorageError;
  }
  InitializeConfig();
  if (failures > 0) {
    c.detail = std::to_string(kSettingsEntries - failures) + " of " +
               std::to_string(kSettingsEntries) + " settings restored";
    return kMassStorageError;
  }
  return 0;
}

// ---- *RST -------------------------------------------------------------------------------------

// The value a start without a settings file shows: the resource's default.
void ResetToDefault(int panel, const CtrlDef& d) {
  switch (d.kind) {
    case Kind::Numeric:
    case Kind::Slide:
    case Kind::Ring:
    case Kind::Toggle:
    case Kind::Latch:
      SetCtrlVal(panel, d.id, d.dflt);
      break;
    case Kind::String:
      SetCtrlVal(panel, d.id, d.text);
      break;
    default:
      break;
  }
}

int Reset(Call& c) {
  // Running activities stop first, through their own controls.
  SetToggle(c, panelMore, PANELMORE_STAIRCASE_BUTTON, false);
  if (IntVal(panelMore, PANELMORE_PRBS_DRIFT) != 0) OperatorClick(panelMore, PANELMORE_PRBS_DRIFT);

  for (int i = 0; i < kNumCtrlDefs; ++i) {
    const CtrlDef& d = kCtrlDefs[i];
    if (d.indicator) continue;
    if (d.panelResource == PANELMAIN && d.id != PANELMAIN_SERIAL_NUMBER) {
      ResetToDefault(panelMain, d);
    } else if (d.panelResource == PANELMORE) {
      ResetToDefault(panelMore, d);
    }
  }
  SetCtrlAttribute(panelMain, PANELMAIN_SETUP_LOADED, ATTR_DIMMED, 0);
  // The displays that follow these controls (steps, precisions, resolution) without bus traffic.
  CallCtrlCallback(panelMain, PANELMAIN_VERNIER, EVENT_COMMIT);
  CallCtrlCallback(panelMain, PANELMAIN_FREQUENCY_STEP, EVENT_VAL_CHANGED);
  CallCtrlCallback(panelMore, PANELMORE_EXTRA_PRECISION, EVENT_COMMIT);
  // Without a board the next bring-up applies them.
  if (BoardConnected()) InitializeConfig();
  return 0;
}

// ---- the tree ---------------------------------------------------------------------------------

constexpr double kHzPerGhz = 1e9;
constexpr double kMaxFrequencyHz = 22.6e9;
constexpr double kMaxDwellSeconds = 86400;

std::vector<Entry> BuildTree() {
  std::vector<Entry> t;
  const NumberCtrl freq{&panelMain, PANELMAIN_FREQUENCY, 0, "HZ", kHzPerGhz, 0, false, 12};
  t.push_back(NumberEntry("[SOURce:]FREQuency[:CW]", freq));
  t.push_back(NumberEntry("[SOURce:]FREQuency:FIXed", freq));
  // The staircase starts from the set frequency, so its start is that frequency.
  t.push_back(NumberEntry("[SOURce:]FREQuency:STARt", freq));
  t.push_back(NumberEntry(
      "[SOURce:]FREQuency:STEP[:INCRement]",
      {&panelMain, PANELMAIN_FREQUENCY_STEP, 0, "HZ", kHzPerGhz, kMaxFrequencyHz, false, 12}));
  t.push_back(NumberEntry("[SOURce:]FREQuency:STOP",
                          {&panelMore, PANELMORE_END_FREQ, 0, "HZ", kHzPerGhz, 0, false, 12}));
  t.push_back(NumberRingEntry("[SOURce:]FREQuency:RESolution", &panelMore,
                              PANELMORE_EXTRA_PRECISION, "HZ", ItemAsIs, 1e3, 1e6));
  t.push_back(NumberEntry("[SOURce:]SWEep:DWELl", {&panelMore, PANELMORE_STAIRCASE_INTERVAL, 0, "S",
                                                   1, kMaxDwellSeconds, false, 6}));
  Entry sweep = BoolEntry("[SOURce:]SWEep[:STATe]", &panelMore, PANELMORE_STAIRCASE_BUTTON, false);
  const Handler sweepSet = sweep.set;
  sweep.set = [sweepSet](Call& c) {
    bool on = false;
    if (c.cmd.params.size() == 1 && ToBool(c.cmd.params[0], &on) == 0 && on &&
        DoubleVal(panelMore, PANELMORE_STAIRCASE_INTERVAL) <= 0) {
      c.detail = "the dwell time is 0";
      return kSettingsConflict;
    }
    return sweepSet(c);
  };
  t.push_back(sweep);

  t.push_back(LabelRingEntry("[SOURce:]PATTern[:SELect]", &panelMain, PANELMAIN_DATA_SELECT));
  t.push_back(EventEntry("[SOURce:]PATTern:RESet", [](Call& c) {
    if (int err = CheckOperable(c, panelMain, PANELMAIN_COMMANDBUTTON)) return err;
    OperatorClick(panelMain, PANELMAIN_COMMANDBUTTON);
    return 0;
  }));
  t.push_back(NumberEntry(
      "[SOURce:]DATA#:AMPLitude",
      {&panelMain, PANELMAIN_DATA_AMPLITUDE, PANELMAIN_DATA_AMPLITUDE_DEL, "V", 1, 0, false, 6}));
  t.push_back(NumberEntry(
      "[SOURce:]DATA#:PHASe",
      {&panelMain, PANELMAIN_PHASE_SHIFT, PANELMAIN_PHASE_SHIFT_DEL, "V", 1, 0, false, 6}));
  t.push_back(NumberEntry("[SOURce:]CLOCk:POWer",
                          {&panelMain, PANELMAIN_OUT_A_POWER, 0, "", 1, 0, true, 6}));
  Entry source;
  source.pattern = "[SOURce:]CLOCk:SOURce";
  source.set = [](Call& c) {
    if (int err = OneParam(c)) return err;
    const Param& p = c.cmd.params[0];
    if (p.kind != Param::Kind::Character) return kDataTypeError;
    if (p.text == "INT" || p.text == "INTERNAL") {
      return SetToggle(c, panelMain, PANELMAIN_EXTERNAL_FS, false);
    }
    if (p.text == "EXT" || p.text == "EXTERNAL") {
      return SetToggle(c, panelMain, PANELMAIN_EXTERNAL_FS, true);
    }
    return kInvalidCharacterData;
  };
  source.query = [](Call& c) {
    if (int err = NoParam(c)) return err;
    c.response = IntVal(panelMain, PANELMAIN_EXTERNAL_FS) ? "EXT" : "INT";
    return 0;
  };
  t.push_back(source);

  t.push_back(BoolEntry("[SOURce:]DRIFt[:STATe]", &panelMore, PANELMORE_PRBS_DRIFT, false));
  t.push_back(LabelRingEntry("[SOURce:]DRIFt:TARGet", &panelMore, PANELMORE_DRIFT_TARGET));
  t.push_back(NumberEntry("[SOURce:]DRIFt:VALue",
                          {&panelMore, PANELMORE_DRIFT_VALUE, 0, "V", 1, 0, false, 6}));
  t.push_back(NumberEntry("[SOURce:]DRIFt:STEPs",
                          {&panelMore, PANELMORE_DRIFT_STEPS, 0, "", 1, 0, true, 6}));

  t.push_back(BoolEntry("OUTPut[:STATe]", &panelMain, PANELMAIN_ALL_ENABLE, false));
  t.push_back(BoolEntry("OUTPut:CLOCk[:STATe]", &panelMain, PANELMAIN_CLOCKOUT_MUTE, true));
  t.push_back(
      NumberEntry("OUTPut:CLOCk:POWer", {&panelMain, PANELMAIN_OUT_B_POWER, 0, "", 1, 0, true, 6}));
  t.push_back(NumberRingEntry("OUTPut:CLOCk:DIVider", &panelMain, PANELMAIN_B_DIVIDER, "",
                              DivisionOfItem, 1, 64));
  t.push_back(QueryEntry("OUTPut:CLOCk:FREQuency", [](Call& c) {
    c.response = FormatNumber(DoubleVal(panelMain, PANELMAIN_B_Freq) * kHzPerGhz);
    return 0;
  }));

  t.push_back(
      NumberEntry("TRIGger:DIVider", {&panelMain, PANELMAIN_DIVIDER_4726, 0, "", 1, 0, true, 6}));
  // The panel's divider-reset button is dimmed from load on; its action is the reset pulse.
  t.push_back(EventEntry("TRIGger:DIVider:RESet", [](Call&) {
    CallCtrlCallback(panelMain, PANELMAIN_COMMANDBUTTON_DIVIDER, EVENT_COMMIT);
    return 0;
  }));

  t.push_back(QueryEntry("STATus:BOARd", [](Call& c) {
    c.response = BoardConnected() ? "1" : "0";
    return 0;
  }));
  t.push_back(QueryEntry("STATus:LOCK", [](Call& c) {
    if (int err = NeedBoard(c)) return err;
    c.response = pll_locked() ? "1" : "0";
    return 0;
  }));
  t.push_back(QueryEntry("STATus:TEMPerature", [](Call& c) {
    if (int err = NeedBoard(c)) return err;
    c.response = FormatNumber(pll_temperature(), 4);
    return 0;
  }));

  Entry mmemStore, mmemLoad, memStore, memLoad;
  mmemStore.pattern = "MMEMory:STORe:STATe";
  mmemStore.set = StoreSettingsFile;
  mmemLoad.pattern = "MMEMory:LOAD:STATe";
  mmemLoad.set = LoadSettingsFile;
  memStore.pattern = "MEMory:STORe:STATe";
  memStore.set = [](Call& c) {
    if (int err = NoParam(c)) return err;
    if (int err = NeedBoard(c)) return err;
    return CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_EEPROM_saveEEPROM) < 0
               ? kExecutionError
               : 0;
  };
  memLoad.pattern = "MEMory:LOAD:STATe";
  memLoad.set = [](Call& c) {
    if (int err = NoParam(c)) return err;
    if (int err = NeedBoard(c)) return err;
    return CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_EEPROM_readEEPROM) < 0
               ? kExecutionError
               : 0;
  };
  t.push_back(mmemStore);
  t.push_back(mmemLoad);
  t.push_back(memStore);
  t.push_back(memLoad);

  t.push_back(QueryEntry("SYSTem:ERRor[:NEXT]", [](Call& c) {
    if (c.session.errors.empty()) {
      c.response = "0,\"No error\"";
    } else {
      c.response = c.session.errors.front();
      c.session.errors.pop_front();
    }
    return 0;
  }));
  t.push_back(QueryEntry("SYSTem:ERRor:COUNt", [](Call& c) {
    c.response = std::to_string(c.session.errors.size());
    return 0;
  }));
  t.push_back(QueryEntry("SYSTem:VERSion", [](Call& c) {
    c.response = "1999.0";
    return 0;
  }));

  for (Entry& e : t) e.nodes = CompilePattern(e.pattern);
  return t;
}

const std::vector<Entry>& Tree() {
  static const std::vector<Entry> tree = BuildTree();
  return tree;
}

// ---- common commands --------------------------------------------------------------------------

int Common(Call& c) {
  const std::string& name = c.cmd.path[0].name;
  const bool q = c.cmd.query;
  if (int err = NoParam(c)) return err;
  if (name == "IDN" && q) {
    c.response = Identity();
  } else if (name == "RST" && !q) {
    return Reset(c);
  } else if (name == "CLS" && !q) {
    c.session.errors.clear();
    c.session.esr = 0;
  } else if (name == "OPC" && q) {
    // Commands run one after the other to their end, pattern-reset waits included, so
    // everything before this one has reached the board.
    c.response = "1";
  } else if (name == "OPC" && !q) {
    c.session.esr |= kEsrOperationComplete;
  } else if (name == "WAI" && !q) {
    // Nothing to wait for, for the same reason.
  } else if (name == "ESR" && q) {
    c.response = std::to_string(c.session.esr);
    c.session.esr = 0;
  } else if (name == "STB" && q) {
    const int eav = c.session.errors.empty() ? 0 : 0x04;
    const int esb = c.session.esr != 0 ? 0x20 : 0;
    c.response = std::to_string(eav | esb);
  } else {
    return kUndefinedHeader;
  }
  return 0;
}

// Keeps error details printable and short: they are echoed inside a quoted string.
std::string CleanDetail(std::string_view detail) {
  std::string out;
  for (char ch : detail) {
    if (out.size() >= kMaxDetail) break;
    const auto u = static_cast<unsigned char>(ch);
    out.push_back(u >= 0x20 && u < 0x7F ? ch : '?');
  }
  return out;
}

// Remote commands never open a message box: a box would wait for a person at the screen. What
// a callback would have shown becomes the command's error instead.
class PopupCapture {
 public:
  PopupCapture() {
    PopupHandler h;
    h.message = [this](const std::string& title, const std::string& text) {
      if (message_.empty()) message_ = title + ": " + text;
    };
    previous_ = ExchangePopupHandler(std::move(h));
  }
  ~PopupCapture() { ExchangePopupHandler(std::move(previous_)); }
  PopupCapture(const PopupCapture&) = delete;
  PopupCapture& operator=(const PopupCapture&) = delete;
  const std::string& message() const { return message_; }

 private:
  PopupHandler previous_;
  std::string message_;
};

const Entry* Find(const std::vector<Mnemonic>& path, std::vector<int>* suffixes) {
  for (const Entry& e : Tree()) {
    if (MatchHeader(e.nodes, path, suffixes)) return &e;
  }
  return nullptr;
}

// Runs one parsed command. Returns 0 or an error code; c.response holds a query's answer.
int Run(Call& c) {
  if (c.cmd.common) return Common(c);
  Session& s = c.session;
  // A header after ';' continues the previous one's path (FREQ:CW 1GHZ;STEP 1MHZ); one that
  // names a whole command from the root is taken as such too (OUTP?;OUTP:CLOC?).
  std::vector<Mnemonic> full = c.cmd.absolute ? std::vector<Mnemonic>{} : s.path;
  full.insert(full.end(), c.cmd.path.begin(), c.cmd.path.end());
  const Entry* found = Find(full, &c.suffixes);
  if (!found && full.size() != c.cmd.path.size()) {
    full = c.cmd.path;
    found = Find(full, &c.suffixes);
  }
  if (!found) return kUndefinedHeader;
  // The path for the next command of the line: this header without its last node.
  s.path.assign(full.begin(), full.end() - 1);
  const Handler& h = c.cmd.query ? found->query : found->set;
  if (!h) return kUndefinedHeader;
  PopupCapture popups;
  const int err = h(c);
  if (err == 0 && !popups.message().empty()) {
    c.detail = popups.message();
    return kExecutionError;
  }
  return err;
}

}  // namespace

void PushError(Session& session, int code, std::string_view detail) {
  if (code >= -199 && code <= -100) session.esr |= kEsrCommandError;
  if (code >= -299 && code <= -200) session.esr |= kEsrExecutionError;
  if (code >= -399 && code <= -300) session.esr |= kEsrDeviceError;
  if (code >= -499 && code <= -400) session.esr |= kEsrQueryError;
  std::string text = ErrorText(code);
  const std::string clean = CleanDetail(detail);
  if (!clean.empty()) text += ";" + clean;
  std::string entry = std::to_string(code) + "," + QuoteString(text);
  if (session.errors.size() >= Session::kQueueSize) {
    session.errors.back() =
        std::to_string(kQueueOverflow) + "," + QuoteString(ErrorText(kQueueOverflow));
    session.esr |= kEsrDeviceError;
    return;
  }
  session.errors.push_back(std::move(entry));
}

std::string ExecuteLine(Session& session, std::string_view line) {
  std::string response;
  session.path.clear();
  for (std::string_view text : SplitCommands(line)) {
    Command cmd;
    std::string detail;
    if (int err = ParseCommand(text, &cmd, &detail)) {
      // After a command that cannot be parsed, the rest of the line is not trusted either.
      PushError(session, err, detail);
      break;
    }
    Call c{session, cmd, {}, {}, {}};
    if (int err = Run(c)) {
      PushError(session, err, c.detail);
      continue;
    }
    if (cmd.query) {
      if (!response.empty()) response += ';';
      response += c.response;
    }
  }
  return response;
}

std::vector<std::string> CommandPatterns() {
  std::vector<std::string> out;
  for (const Entry& e : Tree()) out.push_back(e.pattern);
  return out;
}

}  // namespace scpi
