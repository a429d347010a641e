// Configuring while the outputs are off. With the outputs muted, or on the external clock, the
// synthesizer's enable line is low and the chip is powered down. It keeps its registers then,
// and even takes writes, but it calibrates its VCO only while powered: once the enable line
// rises it has to be programmed again, R0 (with the calibration) last. A synthesizer setting
// taken while the outputs are off is therefore stored and shown at once, and written to the
// chip right after the enable line rises, before the outputs' closing pattern reset.
#pragma once

// True while the outputs are off (muted, or the external clock selected).
bool OutputsOff();

// Stores value in a synthesizer control of the main panel (IsSynthesizerSetting, apply.h)
// without touching the board; the frequency display follows. The synthesizer is written when
// the outputs come on.
void TakeWhileOutputsOff(int control, double value);

// The synthesizer's settings (output powers, clock-output state, frequency) are written once
// more when the outputs next come on.
void WriteSynthesizerWhenOutputsOn();
