// The program's one history store and the calls that feed it. Each call is made where the
// program already reads or writes the value (no bus traffic of its own); Poll() keeps them as a
// sample stamped with the program clock (core/runtime.h), so a test on the virtual clock records
// virtual time.
#pragma once

#include "history/store.h"

namespace history {

Store& Recorder();

void NoteConnected(bool connected);
void NoteLock(bool locked);
void NoteTemperature(double celsius);
void NoteFrequency(double ghz);
void NoteDac(int channel, double volts);
void NoteMarker(Marker marker);
void Poll();

// Back to an empty history with the wall-clock offset taken afresh (tests call it between
// cases). The CSV file stays open.
void ResetRecorder();

}  // namespace history
