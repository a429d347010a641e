// The list mode: the generator steps by itself through a table of frequencies (and, when given,
// data amplitudes), waits a dwell at each, and records what every step really was. Each step is
// a whole frequency change (plan, output B, pattern reset), then the amplitude through the DAC
// slide's callback, then one read of the lock; its dwell starts once the synthesizer reports
// lock. A step that reports no lock within kLockTimeout of its first lock read is recorded
// unlocked, its dwell starts then, and the list goes on.
//
// The list runs on the user-interface thread from the More panel's LIST_TIMER: every tick does
// at most one step (whose own waits are those of a frequency change) or one lock read, and
// the event loop turns between them, so the window and remote clients are served meanwhile.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace list {

constexpr std::size_t kMaxPoints = 1000;
constexpr double kMaxDwellSeconds = 86400;
// How long a step waits for the lock after its first read, and how often it reads meanwhile.
// The first read comes after the pattern reset's 0.1 s, by which time the synthesizer has long
// finished its VCO calibration; a step still unlocked 50 ms later will not lock by waiting.
constexpr double kLockTimeout = 0.05;
constexpr double kLockPollSeconds = 0.005;
// Records kept: the newest ones, so that an endless list stays within bounded memory.
constexpr std::size_t kMaxRecords = 10000;
// A dwell at least this long reads the synthesizer's temperature once, at its start; a shorter
// one is not lengthened by the read.
constexpr double kTemperatureReadDwell = 0.01;

enum class Trigger { Immediate, Bus };
enum class Mode { Fixed, List };
enum class Phase { Idle, WaitingForTrigger, Running };

// What a refused request was refused for; nothing changed then.
enum class Refusal {
  None,
  OutOfRange,         // a point outside its range (the whole list is refused)
  TooManyPoints,      // more than kMaxPoints
  NoList,             // no frequency list to run
  DwellMismatch,      // the dwell list is neither one value nor one per point
  AmplitudeMismatch,  // the amplitude list is neither empty, one value nor one per point
  NotListMode,        // the frequency mode is not LIST
  OutputsOff,         // the outputs are off
  Busy,               // the staircase or a list runs already
  NotWaiting,         // a trigger came while no list waits for one
};
// Words for an operator or a client's error detail.
const char* RefusalText(Refusal r);

// One step as it was run.
struct Record {
  int step = 0;        // 1-based point of the list
  int repetition = 0;  // 1-based
  double requestedHz = 0;
  double planHz = 0;  // what N, numerator, denominator and the dividers make
  unsigned n = 0, numerator = 0, denominator = 1;
  int divider = 1;           // output A's division (1: the VCO straight), before the doubler
  bool doubler = false;      // the VCO doubler feeds the output
  double amplitudeV = 0;     // NaN when the step kept the amplitude
  double settleSeconds = 0;  // first write of the step to the lock read that ended its wait
  double dwellStart = 0;     // seconds since INIT
  double dwellSeconds = 0;   // as long as it lasted (up to now while it runs)
  double temperature = 0;    // NaN when not read
  bool locked = false;
};

// ---- the table ------------------------------------------------------------------------------
// Frequencies in GHz within the entry's range (0.05 to 22.6), 1 to kMaxPoints of them.
Refusal SetFrequencies(const std::vector<double>& ghz);
// Dwells in seconds (0 to kMaxDwellSeconds): one for every point, or one per point.
Refusal SetDwells(const std::vector<double>& seconds);
// Data amplitudes in volts within the amplitude slide's range; empty: the amplitude is kept.
Refusal SetAmplitudes(const std::vector<double>& volts);
const std::vector<double>& Frequencies();
const std::vector<double>& Dwells();
const std::vector<double>& Amplitudes();
// Repetitions of the whole list; 0 is endless.
void SetCount(int count);
int Count();
void SetTrigger(Trigger t);
Trigger TriggerSource();
// Leaving LIST mode stops a running list where it is.
void SetMode(Mode m);
Mode FrequencyMode();

// ---- running --------------------------------------------------------------------------------
// INIT: checks the table and the instrument, then runs (or waits for its trigger).
Refusal Start();
// *TRG, TRIGger[:IMMediate]: starts a list that waits for its trigger.
Refusal Fire();
// ABORt: stops at the point in effect (which stays set). Does nothing when idle.
void Abort();
Phase State();
bool Busy();  // waiting or running
// Point (1-based) and repetition in effect; 0 before the first step.
int CurrentStep();
int CurrentRepetition();
// The records of the last run, oldest first, and as CSV (header first).
const std::vector<Record>& Records();
// The newest record of a point (0-based) in the last run; null when it has not run.
const Record* LatestRecord(std::size_t point);
std::string RecordsCsv();
std::string CsvHeader();

// Called after every change of the table, the state or the records (the window follows; the
// remote side ends the holds of clients waiting for a list to end). Not reset between tests.
int AddObserver(std::function<void()> fn);
void RemoveObserver(int id);

// The timer callback of PANELMORE_LIST_TIMER.
int CB_ListTimer(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);

// Back to the values the program starts with (tests call it between cases).
void ResetListState();

}  // namespace list
