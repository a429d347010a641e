/*
 * Step tables are built at compile time, checked against the control types the panel declares, and
 * played in order by one loop against the main panel. Field and DAC steps carry no value: the loop
 * reads the control when the step runs, so it sends whatever the panel holds at that moment.
 * Bring-up and user-area load share their closing steps and differ in how powers and DAC channels
 * are sent. The synthesizer table serves twice, as a sequence to write and as the list of controls
 * that count as synthesizer settings.
 */
#include "board/apply.h"

#include <array>
#include <cstddef>

#include "clock/entry.h"
#include "panel/panels.h"
#include "panel/uir_table.h"
#include "panel/uir.h"
#include "signal/dac.h"
#include "signal/pattern.h"
#include "signal/switch.h"
#include "spi/lmx2820.h"
#include "spi/max5715.h"

namespace {

using How = ApplyStep::How;

constexpr ApplyStep Frequency() {
  // ApplyFrequency takes no arguments, so ApplySteps uses neither control; they record what that
  // path reads.
  return {.how = How::kFrequency, .control = PANELMAIN_FREQUENCY, .alsoReads = PANELMAIN_B_DIVIDER};
}
constexpr ApplyStep Field(int control, lmx::Field field) {
  return {.how = How::kField, .control = control, .field = field};
}
constexpr ApplyStep Dac(int control, int channel) {
  return {.how = How::kDac, .control = control, .channel = channel};
}
constexpr ApplyStep Call(int control, CtrlCallbackPtr callback, int event, int word1 = 0,
                         int word2 = 0) {
  return {.how = How::kCallback,
          .control = control,
          .callback = callback,
          .event = event,
          .word1 = word1,
          .word2 = word2};
}

// The length is part of the result's type, which keeps the joined table constexpr. With A = 7 and
// B = 5, the second loop fills slots 7 to 11.
template <std::size_t A, std::size_t B>
constexpr std::array<ApplyStep, A + B> Join(const std::array<ApplyStep, A>& a,
                                            const std::array<ApplyStep, B>& b) {
  std::array<ApplyStep, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
  return out;
}

// The outputs, each without its own closing reset: the pattern generator is reset once more
// by the selection after them, when its clock and selection are final; the divider last.
constexpr std::array kOutputsAndPattern = {
    Call(PANELMAIN_CLOCKOUT_MUTE, OUT_POWER, EVENT_VAL_CHANGED, 0, kNoResetMarker),
    Call(PANELMAIN_EXTERNAL_FS, OUT_POWER, EVENT_VAL_CHANGED, kKeepStoredEnable, kNoResetMarker),
    Call(PANELMAIN_ALL_ENABLE, OUT_POWER, EVENT_VAL_CHANGED, kKeepStoredEnable, kNoResetMarker),
    Call(PANELMAIN_DATA_SELECT, CB_DataSelect, EVENT_COMMIT),
    Call(PANELMAIN_DIVIDER_4726, CB_DIVIDER, EVENT_COMMIT),
};

constexpr std::array kBringUp = Join(
    std::array{
        Frequency(),
        Field(PANELMAIN_OUT_A_POWER, lmx::kOutAPower),
        Field(PANELMAIN_OUT_B_POWER, lmx::kOutBPower),
        Dac(PANELMAIN_PHASE_SHIFT, 0),
        Dac(PANELMAIN_DATA_AMPLITUDE, 1),
        Dac(PANELMAIN_PHASE_SHIFT_DEL, 2),
        Dac(PANELMAIN_DATA_AMPLITUDE_DEL, 3),
    },
    kOutputsAndPattern);

// Same twelve controls in the same order as kBringUp; a control added to one table alone would be
// written on one path only.
constexpr std::array kUserAreaLoad = Join(
    std::array{
        Frequency(),
        Call(PANELMAIN_OUT_A_POWER, OUT_POWER, EVENT_COMMIT, 0, kNoResetMarker),
        Call(PANELMAIN_OUT_B_POWER, OUT_POWER, EVENT_COMMIT, 0, kNoResetMarker),
        Call(PANELMAIN_PHASE_SHIFT, CB_DAC, EVENT_COMMIT),
        Call(PANELMAIN_DATA_AMPLITUDE, CB_DAC, EVENT_COMMIT),
        Call(PANELMAIN_PHASE_SHIFT_DEL, CB_DAC, EVENT_COMMIT),
        Call(PANELMAIN_DATA_AMPLITUDE_DEL, CB_DAC, EVENT_COMMIT),
    },
    kOutputsAndPattern);

constexpr ApplyStep kSynthesizer[] = {
    Field(PANELMAIN_OUT_A_POWER, lmx::kOutAPower),
    Field(PANELMAIN_OUT_B_POWER, lmx::kOutBPower),
    Field(PANELMAIN_CLOCKOUT_MUTE, lmx::kClockOutMute),
    // The entry's callback, not ApplyFrequency: coming back on is a change the panel shows.
    {.how = How::kCallback,
     .control = PANELMAIN_FREQUENCY,
     .callback = CB_FREQ,
     .event = EVENT_VAL_CHANGED,
     .alsoReads = PANELMAIN_B_DIVIDER},
};

// The steps read their controls as an int (a field) or a float (a DAC channel's volts): the
// types the panel resource declares for them, or the build fails here.
consteval bool ReadInDeclaredTypes(std::span<const ApplyStep> steps) {
  for (const ApplyStep& s : steps) {
    const DType t = CtrlDefOf(PANELMAIN, s.control).type;
    // Frequency and callback steps pass unchecked, because their own code does the reading. A Dac
    // step naming an Int control returns false here and stops the build.
    if (s.how == How::kField && t != DType::Int) return false;
    if (s.how == How::kDac && t != DType::Float) return false;
  }
  return true;
}
static_assert(ReadInDeclaredTypes(kBringUp) && ReadInDeclaredTypes(kUserAreaLoad) &&
              ReadInDeclaredTypes(kSynthesizer));

int MainInt(int control) {
  int v = 0;
  GetCtrlVal(panelMain, control, &v);
  return v;
}

}  // namespace

// The spans own nothing; they view the arrays above, which last as long as the program.
const std::span<const ApplyStep> kBringUpSteps = kBringUp;
const std::span<const ApplyStep> kUserAreaLoadSteps = kUserAreaLoad;
const std::span<const ApplyStep> kSynthesizerSteps = kSynthesizer;

void ApplySteps(std::span<const ApplyStep> steps) {
  for (const ApplyStep& s : steps) {
    switch (s.how) {
      case How::kFrequency:
        ApplyFrequency();
        break;
      case How::kField:
        set_field(s.field, MainInt(s.control));
        break;
      case How::kDac: {
        float volts = 0;
        GetCtrlVal(panelMain, s.control, &volts);
        dac_write(s.channel, volts);
        break;
      }
      case How::kCallback:
        // The event has to be one the callback acts on: CB_FREQ, for one, returns at once on
        // anything but EVENT_VAL_CHANGED, and the step would write nothing. The return value is
        // ignored, so the sequence carries on.
        s.callback(panelMain, s.control, s.event, nullptr, s.word1, s.word2);
        break;
    }
  }
}

bool IsSynthesizerSetting(int control) {
  for (const ApplyStep& s : kSynthesizerSteps) {
    // PANELMAIN_B_DIVIDER is found only through alsoReads of the frequency step. Steps without a
    // second control leave alsoReads at 0, so an argument of 0 matches them too.
    if (s.control == control || s.alsoReads == control) return true;
  }
  return false;
}
