// The command tree of the remote-control port: one table over the main and "More" panels.
// Each node names its header pattern, its handlers, and the control they act on.
#include "remote/commands.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>

#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "panel/uir_table.h"
#include "remote/tree.h"
#include "usb/connection.h"
#include "usb/ft_driver.h"

namespace scpi {
namespace {

constexpr double kHzPerGhz = 1e9;
constexpr double kMaxFrequencyHz = 22.6e9;
constexpr double kMaxDwellSeconds = 86400;

double DivisionOfItem(int item) {
  return std::ldexp(1.0, item);  // "clock/2^item"
}
double ItemAsIs(int item) {
  return item;
}

constexpr Choice kClockSources[] = {
    {.name = "INTERNAL", .shortName = "INT", .value = 0},
    {.name = "EXTERNAL", .shortName = "EXT", .value = 1},
};
// Item index of each pattern name of every variant; the ring shows the connected variant's.
constexpr auto kPatterns = [] {
  std::array<Choice, 2 * kNumBoardVariants> out{};
  for (std::size_t v = 0; v < kNumBoardVariants; ++v) {
    for (int item = 0; item < 2; ++item) {
      out[2 * v + item] = {
          .name = kBoardVariants[v].patterns[item], .shortName = nullptr, .value = item};
    }
  }
  return out;
}();
constexpr Choice kDriftTargets[] = {
    {.name = "PRBS", .shortName = nullptr, .value = 0},
    {.name = "PRBSd", .shortName = nullptr, .value = 1},
};

// clang-format off
constexpr Node kTree[] = {
    {.pattern = "[SOURce[1]:]FREQuency[:CW]", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_FREQUENCY, .unit = "HZ", .perUnit = kHzPerGhz,
     .digits = 12, .stepCtrl = PANELMAIN_FREQUENCY_STEP},
    {.pattern = "[SOURce[1]:]FREQuency:FIXed", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_FREQUENCY, .unit = "HZ", .perUnit = kHzPerGhz,
     .digits = 12, .stepCtrl = PANELMAIN_FREQUENCY_STEP},
    // The staircase starts from the set frequency, so its start is that frequency.
    {.pattern = "[SOURce[1]:]FREQuency:STARt", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_FREQUENCY, .unit = "HZ", .perUnit = kHzPerGhz,
     .digits = 12},
    {.pattern = "[SOURce[1]:]FREQuency:STEP[:INCRement]", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_FREQUENCY_STEP, .unit = "HZ", .perUnit = kHzPerGhz,
     .maxIfNone = kMaxFrequencyHz, .digits = 12, .whileOff = WhileOff::Run},
    {.pattern = "[SOURce[1]:]FREQuency:STOP", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMORE, .ctrl = PANELMORE_END_FREQ, .unit = "HZ", .perUnit = kHzPerGhz,
     .digits = 12},
    {.pattern = "[SOURce[1]:]FREQuency:RESolution", .set = SetNumberRing, .query = QueryNumberRing,
     .panel = PANELMORE, .ctrl = PANELMORE_EXTRA_PRECISION, .unit = "HZ",
     .toRemote = ItemAsIs, .lo = 1e3, .hi = 1e6},
    {.pattern = "[SOURce[1]:]SWEep:DWELl", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMORE, .ctrl = PANELMORE_STAIRCASE_INTERVAL, .unit = "S",
     .maxIfNone = kMaxDwellSeconds},
    {.pattern = "[SOURce[1]:]SWEep[:STATe]", .set = SetSweep, .query = QueryOnOff,
     .panel = PANELMORE, .ctrl = PANELMORE_STAIRCASE_BUTTON},

    // The list mode (list_commands.cpp).
    {.pattern = "[SOURce[1]:]LIST:FREQuency", .set = SetListFrequency,
     .query = QueryListFrequency, .whileOff = WhileOff::Run},
    {.pattern = "[SOURce[1]:]LIST:FREQuency:POINts", .query = QueryListPoints},
    {.pattern = "[SOURce[1]:]LIST:DWELl", .set = SetListDwell, .query = QueryListDwell,
     .whileOff = WhileOff::Run},
    {.pattern = "[SOURce[1]:]LIST:DWELl:POINts", .query = QueryListDwellPoints},
    {.pattern = "[SOURce[1]:]LIST:AMPLitude", .set = SetListAmplitude,
     .query = QueryListAmplitude, .whileOff = WhileOff::Run},
    {.pattern = "[SOURce[1]:]LIST:AMPLitude:POINts", .query = QueryListAmplitudePoints},
    {.pattern = "[SOURce[1]:]LIST:POINts", .query = QueryListPoints},
    {.pattern = "[SOURce[1]:]LIST:COUNt", .set = SetListCount, .query = QueryListCount,
     .whileOff = WhileOff::Run},
    {.pattern = "[SOURce[1]:]LIST:RESult", .query = QueryListResult},
    {.pattern = "[SOURce[1]:]FREQuency:MODE", .set = SetFrequencyMode,
     .query = QueryFrequencyMode, .whileOff = WhileOff::Run},
    {.pattern = "INITiate[:IMMediate]", .set = Initiate},
    {.pattern = "ABORt", .set = AbortList},
    {.pattern = "TRIGger[:SEQuence]:SOURce", .set = SetTriggerSource,
     .query = QueryTriggerSource, .whileOff = WhileOff::Run},
    {.pattern = "TRIGger[:SEQuence][:IMMediate]", .set = TriggerNow},

    {.pattern = "[SOURce[1]:]PATTern[:SELect]", .set = SetRingChoice, .query = QueryRingChoice,
     .panel = PANELMAIN, .ctrl = PANELMAIN_DATA_SELECT, .choices = kPatterns},
    {.pattern = "[SOURce[1]:]PATTern:RESet", .set = ResetPattern},
    {.pattern = "[SOURce[1]:]DATA#:AMPLitude", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_DATA_AMPLITUDE,
     .ctrl2 = PANELMAIN_DATA_AMPLITUDE_DEL, .unit = "V"},
    {.pattern = "[SOURce[1]:]DATA#:PHASe", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_PHASE_SHIFT, .ctrl2 = PANELMAIN_PHASE_SHIFT_DEL,
     .unit = "V"},
    {.pattern = "[SOURce[1]:]CLOCk:POWer", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_OUT_A_POWER, .integer = true},
    {.pattern = "[SOURce[1]:]CLOCk:SOURce", .set = SetToggleChoice, .query = QueryToggleChoice,
     .panel = PANELMAIN, .ctrl = PANELMAIN_EXTERNAL_FS, .choices = kClockSources},

    {.pattern = "[SOURce[1]:]DRIFt[:STATe]", .set = SetOnOff, .query = QueryOnOff,
     .panel = PANELMORE, .ctrl = PANELMORE_PRBS_DRIFT},
    {.pattern = "[SOURce[1]:]DRIFt:TARGet", .set = SetRingChoice, .query = QueryRingChoice,
     .panel = PANELMORE, .ctrl = PANELMORE_DRIFT_TARGET, .choices = kDriftTargets},
    {.pattern = "[SOURce[1]:]DRIFt:VALue", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMORE, .ctrl = PANELMORE_DRIFT_VALUE, .unit = "V"},
    {.pattern = "[SOURce[1]:]DRIFt:STEPs", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMORE, .ctrl = PANELMORE_DRIFT_STEPS, .integer = true},

    {.pattern = "OUTPut[1][:STATe]", .set = SetOnOff, .query = QueryOnOff,
     .panel = PANELMAIN, .ctrl = PANELMAIN_ALL_ENABLE},
    {.pattern = "OUTPut[1]:CLOCk[:STATe]", .set = SetOnOff, .query = QueryOnOff,
     .panel = PANELMAIN, .ctrl = PANELMAIN_CLOCKOUT_MUTE, .inverted = true},
    {.pattern = "OUTPut[1]:CLOCk:POWer", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_OUT_B_POWER, .integer = true},
    {.pattern = "OUTPut[1]:CLOCk:DIVider", .set = SetNumberRing, .query = QueryNumberRing,
     .panel = PANELMAIN, .ctrl = PANELMAIN_B_DIVIDER, .toRemote = DivisionOfItem,
     .lo = 1, .hi = 64},
    {.pattern = "OUTPut[1]:CLOCk:FREQuency", .query = QueryClockFrequency},

    {.pattern = "TRIGger:DIVider", .set = SetNumber, .query = QueryNumber,
     .panel = PANELMAIN, .ctrl = PANELMAIN_DIVIDER_4726, .integer = true},
    {.pattern = "TRIGger:DIVider:RESet", .set = ResetDivider},

    {.pattern = "STATus:OPERation[:EVENt]", .query = QueryOperationEvent},
    {.pattern = "STATus:OPERation:CONDition", .query = QueryOperationCondition},
    {.pattern = "STATus:OPERation:ENABle", .set = SetOperationEnable,
     .query = QueryOperationEnable},
    {.pattern = "STATus:QUEStionable[:EVENt]", .query = QueryQuestionableEvent},
    {.pattern = "STATus:QUEStionable:CONDition", .query = QueryQuestionableCondition},
    {.pattern = "STATus:QUEStionable:ENABle", .set = SetQuestionableEnable,
     .query = QueryQuestionableEnable},
    {.pattern = "STATus:PRESet", .set = PresetStatus},
    {.pattern = "STATus:BOARd", .query = QueryBoard},
    {.pattern = "STATus:LOCK", .query = QueryLock},
    {.pattern = "STATus:TEMPerature", .query = QueryTemperature},
    {.pattern = "STATus:HISTory", .query = QueryHistory},

    {.pattern = "MMEMory:STORe:STATe", .set = StoreSettingsFile},
    {.pattern = "MMEMory:LOAD:STATe", .set = LoadSettingsFile},
    {.pattern = "MEMory:STORe:STATe", .set = StoreEeprom},
    {.pattern = "MEMory:LOAD:STATe", .set = LoadEeprom},
    {.pattern = "MEMory:REPair", .set = RepairEeprom, .query = QueryEepromDamaged},

    {.pattern = "SYSTem:ERRor[:NEXT]", .query = QueryNextError},
    {.pattern = "SYSTem:ERRor:ALL", .query = QueryAllErrors},
    {.pattern = "SYSTem:ERRor:COUNt", .query = QueryErrorCount},
    {.pattern = "SYSTem:VERSion", .query = QueryVersion},
};
// clang-format on

#ifndef PRBS_NO_CONSTANT_FUNCTION_COMPARE
// A node's handlers read and write its controls in the types the panel resource declares for
// them: a number node marked as whole numbers names an integer control and an unmarked one a
// floating one; on/off and choice nodes name integer controls. A row that disagrees fails the
// build here (the note names the row).
constexpr bool IsInteger(DType t) {
  return t == DType::Int || t == DType::UInt || t == DType::Short || t == DType::UShort;
}
consteval bool Agrees(const Node& n, int ctrl) {
  const DType t = CtrlDefOf(n.panel, ctrl).type;
  if (n.set == SetNumber || n.query == QueryNumber) {
    return n.integer ? IsInteger(t) : (t == DType::Float || t == DType::Double);
  }
  return IsInteger(t);
}
consteval int FirstNodeOfAnotherType() {
  for (std::size_t i = 0; i < std::size(kTree); ++i) {
    const Node& n = kTree[i];
    if (n.panel == 0) continue;
    if ((n.ctrl != 0 && !Agrees(n, n.ctrl)) || (n.ctrl2 != 0 && !Agrees(n, n.ctrl2))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}
static_assert(FirstNodeOfAnotherType() == -1,
              "a command node's control is not of the type its handlers take");
#endif

// The patterns of the table, compiled once, in its order.
const std::vector<std::vector<PatternNode>>& Compiled() {
  static const std::vector<std::vector<PatternNode>> compiled = [] {
    std::vector<std::vector<PatternNode>> out;
    for (const Node& n : kTree) out.push_back(CompilePattern(n.pattern));
    return out;
  }();
  return compiled;
}

const Node* Find(const std::vector<Mnemonic>& path, std::vector<int>* suffixes) {
  const auto& compiled = Compiled();
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    if (MatchHeader(compiled[i], path, suffixes)) return &kTree[i];
  }
  return nullptr;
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

// A setting that changes what the generator does (not the status registers, the error queue or
// a save): the history marks it as a remote-control change.
bool ChangesInstrument(const Node& n) {
  const std::string_view p = n.pattern;
  return !p.starts_with("STATus") && !p.starts_with("SYSTem") && !p.ends_with("STORe:STATe");
}

// What a common command's call names as its node: nothing of the tree.
const Node kCommonNode{.pattern = "*"};

// Runs one parsed command. Returns 0 or an error code; *response holds a query's answer.
int Run(Session& s, const Command& cmd, std::string* response, std::string* detail) {
  if (cmd.common) {
    Call c{s, cmd, kCommonNode, {}, {}, {}};
    const int err = RunCommon(c);
    if (err == 0 && !cmd.query && !cmd.path.empty() && cmd.path[0].name == "RST") {
      history::NoteMarker(history::kRemoteChange);
    }
    *response = std::move(c.response);
    *detail = std::move(c.detail);
    return err;
  }
  // A header after ';' continues the previous one's path (FREQ:CW 1GHZ;STEP 1MHZ); one that
  // names a whole command from the root is taken as such too (OUTP?;OUTP:CLOC?).
  std::vector<Mnemonic> full = cmd.absolute ? std::vector<Mnemonic>{} : s.path;
  full.insert(full.end(), cmd.path.begin(), cmd.path.end());
  std::vector<int> suffixes;
  const Node* found = Find(full, &suffixes);
  if (!found && full.size() != cmd.path.size()) {
    full = cmd.path;
    found = Find(full, &suffixes);
  }
  if (!found) return kUndefinedHeader;
  // The path for the next command of the line: this header without its last node.
  s.path.assign(full.begin(), full.end() - 1);
  const Handler h = cmd.query ? found->query : found->set;
  if (!h) return kUndefinedHeader;
  Call c{s, cmd, *found, std::move(suffixes), {}, {}};
  PopupCapture popups;
  int err = h(c);
  if (err == 0 && !popups.message().empty()) {
    c.detail = popups.message();
    err = kExecutionError;
  }
  if (err == 0 && !cmd.query && ChangesInstrument(*found)) {
    history::NoteMarker(history::kRemoteChange);
  }
  *response = std::move(c.response);
  *detail = std::move(c.detail);
  return err;
}

}  // namespace

namespace {

// Runs the commands of a line from the first on, after the answers already given.
std::string RunCommands(Session& session, const std::vector<std::string_view>& commands,
                        std::string response) {
  for (std::size_t k = 0; k < commands.size(); ++k) {
    const std::string_view text = commands[k];
    Command cmd;
    std::string detail;
    if (int err = ParseCommand(text, &cmd, &detail)) {
      // After a command that cannot be parsed, the rest of the line is not trusted either.
      PushError(session, err, detail);
      break;
    }
    std::string answer;
    session.answerPending = !response.empty();
    // A command whose bus transfers failed did not reach the board, whatever it set.
    const bool noBoard = BusHandle() == kNoDevice;
    const unsigned long failures = BusTransferFailures();
    const int err = Run(session, cmd, &answer, &detail);
    if (err == kOperationPending) {
      // The line stops here until the operation completes; the rest, this command on, runs
      // then, and the line's answer goes out whole.
      std::string rest;
      for (std::size_t j = k; j < commands.size(); ++j) {
        if (j != k) rest += ';';
        rest += commands[j];
      }
      session.suspended = true;
      session.held = true;
      session.suspendedRest = std::move(rest);
      session.suspendedAnswer = std::move(response);
      // Only common commands wait, and they leave the header path as it was.
      session.suspendedPath = session.path;
      session.answerPending = false;
      return {};
    }
    UpdateOperation(session);
    if (err != 0) {
      PushError(session, err, detail);
      continue;
    }
    if (BusTransferFailures() != failures) {
      PushError(session, noBoard ? kHardwareMissing : kHardwareError,
                noBoard ? "no board connected" : "a bus transfer to the board failed");
    }
    if (cmd.query) {
      if (!response.empty()) response += ';';
      response += answer;
    }
  }
  session.answerPending = false;
  return response;
}

}  // namespace

std::string ExecuteLine(Session& session, std::string_view line) {
  session.path.clear();
  return RunCommands(session, SplitCommands(line), {});
}

std::string ResumeLine(Session& session) {
  if (!session.suspended) return {};
  session.suspended = false;
  const std::string rest = std::move(session.suspendedRest);
  std::string answer = std::move(session.suspendedAnswer);
  session.path = std::move(session.suspendedPath);
  session.suspendedRest.clear();
  session.suspendedAnswer.clear();
  session.suspendedPath.clear();
  return RunCommands(session, SplitCommands(rest), std::move(answer));
}

std::vector<std::string> CommandPatterns() {
  std::vector<std::string> out;
  for (const Node& n : kTree) out.emplace_back(n.pattern);
  return out;
}

}  // namespace scpi
