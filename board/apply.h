// The sequences that write a whole configuration (or its synthesizer part) to the board, as
// tables of steps. Each step names the main-panel control whose value it sends and how: through
// the entry's frequency path, as a synthesizer field, as a DAC channel, or through the
// control's own callback with the event and event words the sequence needs. The orders are
// those of the bring-up, the EEPROM user area's load and the outputs coming back on; only the
// tables say them.
#pragma once

#include <span>

#include "panel/panel.h"
#include "spi/lmx2820_regs.h"

// The first event word of OUT_POWER for EXTERNAL_FS: 1 keeps the stored ALL_ENABLE when the
// internal clock is chosen again (an operator's click, 0, turns the outputs on).
constexpr int kKeepStoredEnable = 1;

struct ApplyStep {
  enum class How {
    kFrequency,  // the frequency entry's own path (ApplyFrequency): no change of the setup
    kField,      // the control's value into a synthesizer field
    kDac,        // the control's volts to a DAC channel
    kCallback,   // the control's callback with event and words
  };
  How how;
  int control;  // a main-panel control
  lmx::Field field{};
  int channel = 0;
  CtrlCallbackPtr callback = nullptr;
  int event = 0;
  int word1 = 0;
  int word2 = 0;
  int alsoReads = 0;  // a further control the step's path reads (the plan reads B_DIVIDER)
};

// Runs the steps in order on the main panel.
void ApplySteps(std::span<const ApplyStep> steps);

// The whole main-panel configuration as a board just brought up gets it.
extern const std::span<const ApplyStep> kBringUpSteps;
// The same after the EEPROM user area was loaded into the panels: the controls' own callbacks
// for the powers and the DAC, so that the panel's dependent state follows.
extern const std::span<const ApplyStep> kUserAreaLoadSteps;
// The synthesizer's settings as they are written when the outputs come back on: the output
// fields, then the frequency, whose plan (output B's divider included) ends with the
// calibrating R0 write and a pattern reset. The controls these steps read, and no others, are
// taken and shown while the outputs are off (outputs_off.h).
extern const std::span<const ApplyStep> kSynthesizerSteps;

// True for a control kSynthesizerSteps reads.
bool IsSynthesizerSetting(int control);
