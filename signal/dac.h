// The MAX5715 DAC: phase shift and amplitude of the two data outputs.
#pragma once

extern const float dacFullScale[1];
extern bool dacWheelFast;

// Back to the values the program starts with (tests call it between cases).
void ResetDacState();

int dac_init();
void dac_write(int channel, float value);
void dac_write_F(int channel, const float* values, int count);
void max5715_dac_write(int unused, int address, int code);
int CB_DAC(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int CB_VernierSelect(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
