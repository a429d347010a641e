// The parts the command tree is made of, shared by the files that hold its handlers: one call
// of a command, one node of the tree as the table in commands.cpp declares it, and the
// handlers a node names.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "remote/status.h"

namespace scpi {

struct Node;

// What a setting does while the outputs are off, where the panel dims its control. A
// synthesizer setting (IsSynthesizerSetting, board/apply.h) is neither: it is taken and shown,
// and written when the outputs come on.
enum class WhileOff {
  Refuse,  // as on the panel
  Run,     // no bus traffic behind it: set as usual
};

// A call of one handler: the parsed command, the node it named, the suffixes of its '#'
// nodes, the response (a query's answer) and a detail for the error queue.
struct Call {
  Session& session;
  const Command& cmd;
  const Node& node;
  std::vector<int> suffixes;
  std::string response;
  std::string detail;
};

// Returns 0 or the error code, or kOperationPending: the command waits for a pending operation
// (*OPC?, *WAI after INIT); the line stops before it and runs on, from it, when that ends.
using Handler = int (*)(Call&);
inline constexpr int kOperationPending = 1;

// One value of a choice parameter: its long form, its short form (nullptr: only the long form
// is taken, as for pattern names), and what the control holds for it.
struct Choice {
  const char* name;
  const char* shortName;
  int value;
};

// One command of the tree. The fields after the handlers say what the generic handlers act
// on; a node sets only those its handlers read.
struct Node {
  const char* pattern;    // as a manual writes it: "[SOURce:]FREQuency[:CW]"
  Handler set = nullptr;  // null: no setting form
  Handler query = nullptr;
  int panel = 0;  // the control's panel resource (PANELMAIN, PANELMORE); 0: none
  int ctrl = 0;   // the control (of suffix 1)
  int ctrl2 = 0;  // the control of suffix 2 (0: the header takes no suffix)
  // Numbers: the base unit of the remote value ("HZ", "V", "S" or ""), remote value = control
  // value * perUnit, the remote maximum when the control has none, whole numbers only, and
  // the significant digits of the answer.
  const char* unit = "";
  double perUnit = 1;
  double maxIfNone = 0;
  bool integer = false;
  int digits = 6;
  bool inverted = false;                 // on/off: the control holds the opposite (a mute)
  std::span<const Choice> choices = {};  // the names a choice parameter takes
  double (*toRemote)(int) = nullptr;     // number rings: the remote value of an item's value
  double lo = 0, hi = 0;                 // number rings: the range of the remote value
  int stepCtrl = 0;  // numbers: the control whose value UP and DOWN step by (0: none)
  WhileOff whileOff = WhileOff::Refuse;  // with the outputs off
};

// ---- generic handlers over panel controls (controls.cpp) ----
int SetNumber(Call& c);
int QueryNumber(Call& c);
int SetOnOff(Call& c);
int QueryOnOff(Call& c);
int SetToggleChoice(Call& c);  // a toggle chosen by name (INT|EXT): value 1 is on
int QueryToggleChoice(Call& c);
int SetRingChoice(Call& c);  // a ring chosen by the label it shows (pattern names)
int QueryRingChoice(Call& c);
int SetNumberRing(Call& c);  // a ring chosen by a number derived from its item values
int QueryNumberRing(Call& c);

// Parameter counts.
int OneParam(Call& c);
int NoParam(Call& c);
// An operator cannot change a dimmed or hidden control; neither can a remote client.
int CheckOperable(Call& c, int panel, int ctrl);
// A toggle changes only by a click, so it is clicked when it is not already as asked.
int SetToggle(Call& c, int panel, int ctrl, bool on);
int IntVal(int panel, int ctrl);
double DoubleVal(int panel, int ctrl);

// ---- the instrument (instrument.cpp) ----
bool BoardConnected();
std::string Identity();  // *IDN?
int Reset(Call& c);      // *RST
int SetSweep(Call& c);   // SWEep ON refused while its dwell time is 0
int ResetPattern(Call& c);
int ResetDivider(Call& c);
int QueryClockFrequency(Call& c);
int QueryBoard(Call& c);
int QueryLock(Call& c);
int QueryTemperature(Call& c);
int QueryHistory(Call& c);  // STATus:HISTory? [N]: the newest N samples as CSV in a block
int StoreSettingsFile(Call& c);
int LoadSettingsFile(Call& c);
int StoreEeprom(Call& c);
int LoadEeprom(Call& c);
int RepairEeprom(Call& c);        // MEMory:REPair: what EEPROM > Repair EEPROM does
int QueryEepromDamaged(Call& c);  // MEMory:REPair?: 1 while the EEPROM checksum is wrong

int SelfTest(Call& c);  // *TST?

// ---- the list mode (list_commands.cpp) ----
int SetListFrequency(Call& c);
int QueryListFrequency(Call& c);
int SetListDwell(Call& c);
int QueryListDwell(Call& c);
int SetListAmplitude(Call& c);
int QueryListAmplitude(Call& c);
int QueryListPoints(Call& c);
int QueryListDwellPoints(Call& c);
int QueryListAmplitudePoints(Call& c);
int SetListCount(Call& c);
int QueryListCount(Call& c);
int SetFrequencyMode(Call& c);
int QueryFrequencyMode(Call& c);
int Initiate(Call& c);
int AbortList(Call& c);
int SetTriggerSource(Call& c);
int QueryTriggerSource(Call& c);
int TriggerNow(Call& c);  // TRIGger[:IMMediate] and *TRG
int QueryListResult(Call& c);
// *OPC? and *WAI: kOperationPending while a list this session started runs (the session is
// then held until it ends), else 0.
int WaitForList(Call& c);
// *OPC: true when a list this session started runs; its event status bit 0 is then set when
// the list ends.
bool ArmOperationComplete(Call& c);
// The OPERation bits of the list mode now: sweeping, waiting for trigger.
int ListOperationCondition();
// *RST: a running list stops; mode, trigger source and count back to their defaults.
void ResetListMode();
// The conditions of the status system now (the questionable ones are read from the board).
int OperationCondition();
int QuestionableCondition();

// ---- status and common commands (status.cpp) ----
int QueryNextError(Call& c);
int QueryAllErrors(Call& c);
int QueryOperationEvent(Call& c);
int QueryOperationCondition(Call& c);
int SetOperationEnable(Call& c);
int QueryOperationEnable(Call& c);
int QueryQuestionableEvent(Call& c);
int QueryQuestionableCondition(Call& c);
int SetQuestionableEnable(Call& c);
int QueryQuestionableEnable(Call& c);
int PresetStatus(Call& c);
int QueryErrorCount(Call& c);
int QueryVersion(Call& c);
// A common command (*IDN?, *RST...): c.cmd.path holds its name without '*'.
int RunCommon(Call& c);

}  // namespace scpi
