// The board's variants, one row each: what tells them apart on the USB bus, on the panel, in
// *IDN? and in factory programming. Bring-up, remote control, factory programming and the
// simulated board read them from here, so a further variant is one more row.
#pragma once

#include <cstddef>
#include <iterator>

struct BoardVariant {
  char letter;                  // as --simulate names it and factory programming writes it
  int model;                    // the board model number
  const char* descriptions[2];  // the bridge descriptions it is recognised by (any case)
  const char* idnModel;         // *IDN?'s model field
  const char* patterns[2];      // the pattern ring's labels, for item values 0 and 1
  bool relabelsPatterns;        // its labels replace the panel resource's (which are C's)
  bool rateOutputs;             // the "prbs 7 output" and "eye output" buttons are shown
  const char* factoryButton;    // factory programming's button that writes this variant
  const char* simulatedSerial;  // the serial of the simulated board of this variant
};

inline constexpr BoardVariant kBoardVariants[] = {
    {.letter = 'C',
     .model = 4758,
     .descriptions = {"ZORV_KELDORC", "ZORV_KELDORC_V2"},
     .idnModel = "ZORV20-C",
     .patterns = {"PRBS7", "PRBS15"},
     .relabelsPatterns = false,
     .rateOutputs = true,
     .factoryButton = "Program KELDORC (3517)",
     .simulatedSerial = "SN0031"},
    {.letter = 'D',
     .model = 4759,
     .descriptions = {"ZORV_KELDORD", "ZORV_KELDORD_V2"},
     .idnModel = "ZORV20-D",
     .patterns = {"PRBS9p", "PRBS10"},
     .relabelsPatterns = true,
     .rateOutputs = false,
     .factoryButton = "Program KELDORD (3518)",
     .simulatedSerial = "SN0032"},
};
inline constexpr std::size_t kNumBoardVariants = std::size(kBoardVariants);

// *IDN?'s model field without a known board.
inline constexpr const char kIdnModelUnknown[] = "ZORV20";

// The row of a board model number or of a letter; nullptr when none.
constexpr const BoardVariant* VariantOfModel(int model) {
  for (const BoardVariant& v : kBoardVariants) {
    if (v.model == model) return &v;
  }
  return nullptr;
}
constexpr const BoardVariant* VariantOfLetter(char letter) {
  for (const BoardVariant& v : kBoardVariants) {
    if (v.letter == letter) return &v;
  }
  return nullptr;
}
