// The frequency plan: a requested output frequency becomes LMX2820 dividers and N/NUM/DEN.
#pragma once

// The range of output frequencies the program sets (the frequency entry's range).
constexpr double kMinGhz = 0.05;
constexpr double kMaxGhz = 22.6;

extern const int kChannelDividers[7];  // 2, 4, ... 128

// 1 while the last setFrequency lay in the doubler band, else 0.
int DoublerBand();
// The fractional denominator before reduction (1000 by default): the resolution choice sets it.
int BaseDenominator();
void SetBaseDenominator(int denominator);

// Back to the values the program starts with (tests call it between cases).
void ResetPlanState();
void setFrequency(double ghz);
// Frequency changes begun since start-up, and whether one is running now (its synthesizer
// writes and the pattern resets after them): what a remote client's status reports as settling.
unsigned FrequencyChangesBegun();
bool FrequencySettling();
// Writes the plan for a base frequency; false, with nothing written and the reason logged, when
// the debug panel cannot show and give back N, numerator and denominator.
bool setBaseFreq(double ghz);
void Divide_B_freq(double mhz);
void PLL_Param(int control);
int CB_PLL_Param(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);

// The arithmetic of setBaseFreq for output A, free of any panel or bus access, so that it can
// be checked and timed on its own. ghz is the base frequency (half the request in the doubler
// band, band 1).
struct PlanA {
  double mhz = 0;              // base frequency in MHz
  int divider = 1;             // output A division: 1 (VCO straight) or 2..128
  int code = 0;                // channel divider code 0..6
  int source = 0;              // 1 when the VCO feeds the output directly, else 0
  double nReal = 0;            // exact N
  unsigned long long den = 1;  // denominator before reduction: the base one, doubled in the
                               // doubler band
  unsigned long long num = 0;  // numerator over den (after the guard)
  unsigned long long reducedNum = 0;
  unsigned long long reducedDen = 1;
  int n = 0;  // integer N
  double fVcoHz = 0;
};
PlanA PlanFor(double ghz, int baseDen, int band);
