// The handlers of the command tree that are this instrument's own: identity, reset, the
// board's status, the settings files and the EEPROM user area.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "board/config.h"
#include "board/outputs_off.h"
#include "clock/list.h"
#include "clock/plan.h"
#include "core/version.h"
#include "history/recorder.h"
#include "panel/panel.h"
#include "panel/panels.h"
#include "panel/uir.h"
#include "panel/uir_types.h"
#include "persist/settings.h"
#include "remote/tree.h"
#include "spi/lmx2820.h"
#include "usb/connection.h"

namespace scpi {
namespace {

constexpr double kHzPerGhz = 1e9;

int NeedBoard(Call& c) {
  if (BoardConnected()) return 0;
  c.detail = "no board connected";
  return kHardwareMissing;
}

// A settings file named by a client: a plain name ending in ".cfg" inside the working folder,
// and when it exists, a plain file (no folder, device or link that could lead elsewhere). The
// ending keeps a client from replacing the register image, a trace or anything else there.
// The check gives the client a clear refusal; what keeps the file inside the folder is that
// store and load open it relative to the folder without following links.
int CheckFileName(Call& c, const std::string& name, bool mustExist) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos) {
    c.detail = "a plain file name inside the working folder is expected";
    return kFileNameError;
  }
  if (name.size() > MaxSettingsNameLength()) {
    c.detail = "a file name of at most " + std::to_string(MaxSettingsNameLength()) +
               " characters is expected";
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

// The working folder, which is the current one, open for the length of a command.
class WorkingFolder {
 public:
  WorkingFolder() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~WorkingFolder() {
    if (fd_ >= 0) close(fd_);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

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

}  // namespace

bool BoardConnected() {
  return usb_connectQ() == 1;
}

std::string Identity() {
  std::string model = kIdnModelUnknown;
  std::string serial = "0";
  const BoardVariant* variant = VariantOfModel(BoardModel());
  if (BoardConnected() && variant != nullptr) {
    model = variant->idnModel;
    if (ListedSerial()[0] != '\0') serial = ListedSerial();
  }
  return std::string("ZORV,") + model + "," + serial + "," + kVersion;
}

int Reset(Call& c) {
  // Running activities stop first, through their own controls.
  ResetListMode();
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
  // A remote reset leaves the outputs off (a start keeps the panel's default, on), so that a
  // script reaches a known configuration without live outputs; the synthesizer is written
  // again when they come on.
  SetCtrlVal(panelMain, PANELMAIN_ALL_ENABLE, 0);
  WriteSynthesizerWhenOutputsOn();
  // The displays that follow these controls (steps, precisions, resolution) without bus traffic.
  CallCtrlCallback(panelMain, PANELMAIN_VERNIER, EVENT_COMMIT);
  CallCtrlCallback(panelMain, PANELMAIN_FREQUENCY_STEP, EVENT_VAL_CHANGED);
  CallCtrlCallback(panelMore, PANELMORE_EXTRA_PRECISION, EVENT_COMMIT);
  // Without a board the next bring-up applies them.
  if (BoardConnected()) InitializeConfig();
  return 0;
}

// The board answers when the synthesizer reads back the marker a configured board holds.
int SelfTest(Call& c) {
  c.response = BoardConnected() && detect_EVM() == 1 ? "0" : "1";
  return 0;
}

int OperationCondition() {
  int condition = 0;
  if (FrequencySettling()) condition |= kOperSettling;
  if (IntVal(panelMore, PANELMORE_STAIRCASE_BUTTON) != 0) condition |= kOperSweeping;
  if (IntVal(panelMore, PANELMORE_PRBS_DRIFT) != 0) condition |= kOperDrift;
  return condition | ListOperationCondition();
}

int QuestionableCondition() {
  if (!BoardConnected()) return kQuesNoBoard;
  int condition = BoardEepromDamaged() ? kQuesEeprom : 0;
  if (!pll_locked()) condition |= kQuesFrequency;
  const double celsius = pll_temperature();
  if (!(celsius >= kRatedMinCelsius && celsius <= kRatedMaxCelsius)) condition |= kQuesTemperature;
  return condition;
}

int SetSweep(Call& c) {
  bool on = false;
  if (c.cmd.params.size() == 1 && ToBool(c.cmd.params[0], &on) == 0 && on &&
      DoubleVal(panelMore, PANELMORE_STAIRCASE_INTERVAL) <= 0) {
    c.detail = "the dwell time is 0";
    return kSettingsConflict;
  }
  if (on && IntVal(panelMore, PANELMORE_STAIRCASE_BUTTON) == 0 && list::Busy()) {
    c.detail = "a list runs";
    return kSettingsConflict;
  }
  // A sweep moves the frequency on the board, which the outputs being off forbids.
  if (on && IntVal(panelMore, PANELMORE_STAIRCASE_BUTTON) == 0 && OutputsOff()) {
    c.detail = "the outputs are off";
    return kSettingsConflict;
  }
  return SetOnOff(c);
}

int ResetPattern(Call& c) {
  if (int err = NoParam(c)) return err;
  if (int err = CheckOperable(c, panelMain, PANELMAIN_COMMANDBUTTON)) return err;
  OperatorClick(panelMain, PANELMAIN_COMMANDBUTTON);
  return 0;
}

// The panel's divider-reset button is dimmed from load on; its action is the reset pulse.
int ResetDivider(Call& c) {
  if (int err = NoParam(c)) return err;
  CallCtrlCallback(panelMain, PANELMAIN_COMMANDBUTTON_DIVIDER, EVENT_COMMIT);
  return 0;
}

int QueryClockFrequency(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = FormatNumber(DoubleVal(panelMain, PANELMAIN_B_Freq) * kHzPerGhz);
  return 0;
}

int QueryBoard(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = BoardConnected() ? "1" : "0";
  return 0;
}

int QueryLock(Call& c) {
  if (int err = NoParam(c)) return err;
  if (int err = NeedBoard(c)) return err;
  bool locked = false;
  if (!pll_read_lock(&locked)) {
    c.detail = "the synthesizer did not answer";
    return kExecutionError;
  }
  history::NoteLock(locked);  // a lock read is a lock read, whoever asked
  c.response = locked ? "1" : "0";
  return 0;
}

int QueryTemperature(Call& c) {
  if (int err = NoParam(c)) return err;
  if (int err = NeedBoard(c)) return err;
  double celsius = 0;
  if (!pll_read_temperature(&celsius)) {
    c.detail = "the synthesizer did not answer";
    return kExecutionError;
  }
  history::NoteTemperature(celsius);
  c.response = FormatNumber(celsius, 4);
  return 0;
}

int StoreSettingsFile(Call& c) {
  std::string name;
  if (int err = FileNameParam(c, &name)) return err;
  if (int err = CheckFileName(c, name, false)) return err;
  const WorkingFolder folder;
  std::string why = folder.fd() < 0 ? std::strerror(errno) : "";
  if (folder.fd() < 0 || SaveSettingsIn(folder.fd(), name.c_str(), &why) == 0) {
    c.detail = "cannot write " + name + ": " + why;
    return kMassStorageError;
  }
  return 0;
}

// As File > Open does with the chosen file: restore it, then apply the whole configuration.
int LoadSettingsFile(Call& c) {
  std::string name;
  if (int err = FileNameParam(c, &name)) return err;
  if (int err = CheckFileName(c, name, true)) return err;
  const WorkingFolder folder;
  const int failures = folder.fd() < 0 ? -1 : RestoreSettingsIn(folder.fd(), name.c_str());
  if (failures < 0) {
    const int why = errno;
    c.detail = "cannot read " + name + ": " + std::strerror(why);
    return why == ELOOP ? kFileNameError : kMassStorageError;
  }
  InitializeConfig();
  if (failures > 0) {
    c.detail = std::to_string(kSettingsEntries - failures) + " of " +
               std::to_string(kSettingsEntries) + " settings restored";
    return kMassStorageError;
  }
  return 0;
}

int StoreEeprom(Call& c) {
  if (int err = NoParam(c)) return err;
  if (int err = NeedBoard(c)) return err;
  return CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_EEPROM_saveEEPROM) < 0
             ? kExecutionError
             : 0;
}

int LoadEeprom(Call& c) {
  if (int err = NoParam(c)) return err;
  if (int err = NeedBoard(c)) return err;
  return CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_EEPROM_readEEPROM) < 0
             ? kExecutionError
             : 0;
}

int RepairEeprom(Call& c) {
  if (int err = NoParam(c)) return err;
  if (int err = NeedBoard(c)) return err;
  if (CallMenuCallback(GetPanelMenuBar(panelMain), MENUBAR_EEPROM_repairEEPROM) < 0 ||
      BoardEepromDamaged()) {
    c.detail = "the EEPROM is still damaged";
    return kExecutionError;
  }
  return 0;
}

int QueryEepromDamaged(Call& c) {
  if (int err = NoParam(c)) return err;
  c.response = BoardEepromDamaged() ? "1" : "0";
  return 0;
}

}  // namespace scpi
