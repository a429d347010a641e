/*
 * Owns the one history store and forwards each noted value to it, with Poll supplying the program
 * time for the sample.
 */
#include "history/recorder.h"

#include <chrono>

#include "core/runtime.h"

namespace history {

namespace {

double WallNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

Store* MakeStore() {
  auto* store = new Store();
  // The offset turns program time into wall time: wall 1000 at Timer() 12.5 gives 987.5, so a
  // sample at 20 belongs to 1007.5.
  store->SetWallOffset(WallNow() - Timer());
  return store;
}

}  // namespace

Store& Recorder() {
  // Never destroyed: the drift worker may still note a write while the program ends.
  static Store* store = MakeStore();
  return *store;
}

void NoteConnected(bool connected) {
  Recorder().NoteConnected(connected);
}
void NoteLock(bool locked) {
  Recorder().NoteLock(locked);
}
void NoteTemperature(double celsius) {
  Recorder().NoteTemperature(celsius);
}
void NoteFrequency(double ghz) {
  Recorder().NoteFrequency(ghz);
}
void NoteDac(int channel, double volts) {
  Recorder().NoteDac(channel, volts);
}
void NoteMarker(Marker marker) {
  Recorder().NoteMarker(marker);
}
void Poll() {
  Recorder().Poll(Timer());
}

void ResetRecorder() {
  Recorder().Clear();
  // Timer() restarts when the virtual clock is switched, so an earlier offset may no longer fit.
  Recorder().SetWallOffset(WallNow() - Timer());
}

}  // namespace history
