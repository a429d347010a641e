// The sixteen lines of the bridge's MPSSE port, in one table: the bit index in the pin image
// and the name the debug panel shows. The bus engine, the debug panel and the simulated board
// all take them from here.
#pragma once

// X(enumerator suffix, bit, shown name)
#define PRBS_BUS_LINES(X)         \
  X(SCK, 0, "SCK")                \
  X(SDO, 1, "SDO")                \
  X(SDI, 2, "SDI")                \
  X(CS_DIV, 3, "CS_DIV")          \
  X(CS_DAC, 4, "CS_DAC")          \
  X(SC_SW, 5, "SC_SW")            \
  X(DAC_RDY, 6, "DAC_RDY")        \
  X(TR_DIR, 7, "T/R_DIR")         \
  X(FXL4252_EN, 8, "FXL4252_EN")  \
  X(EN_2820, 9, "EN_2820")        \
  X(CS_2820, 10, "CS_2820")       \
  X(MUTE_2820, 11, "MUTE_2820")   \
  X(PH_SYNC_IN, 12, "PH_SYNC_IN") \
  X(NC0, 13, "nc0")               \
  X(NC1, 14, "nc1")               \
  X(VBUS, 15, "VBUS")

// Bus line numbers (bit index in the pin image).
enum BusLine {
#define PRBS_LINE_ENUM(name, bit, text) LINE_##name = bit,
  PRBS_BUS_LINES(PRBS_LINE_ENUM)
#undef PRBS_LINE_ENUM
};

constexpr int kBusLineCount = 16;
// The name of each line, indexed by its bit.
inline constexpr const char* kLineNames[kBusLineCount] = {
#define PRBS_LINE_NAME(name, bit, text) text,
    PRBS_BUS_LINES(PRBS_LINE_NAME)
#undef PRBS_LINE_NAME
};
