// The frequency plan: a requested output frequency becomes LMX2820 dividers and N/NUM/DEN.
#pragma once

extern int bandFlag;          // 1 while the last setFrequency lay in the doubler band
extern int outputSource;      // 0 channel divider, 1 VCO, 2 doubler
extern int baseDenominator;   // fractional denominator before reduction; 1000 by default
extern const int kChannelDividers[7];  // 2, 4, ... 128

void setFrequency(double ghz);
void setBaseFreq(double ghz);
void Divide_B_freq(double mhz);
void PLL_Param(int control);
int CB_PLL_Param(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
