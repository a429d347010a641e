// What the remote-control port keeps per client: the error queue, the IEEE 488.2 status
// registers (event status, its enable, the service request enable) and the SCPI status system
// (OPERation and QUEStionable), and the common commands (*IDN?, *RST, *CLS, *ESR?, *STB?...)
// over them.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "remote/scpi_lang.h"

namespace scpi {

// An event register and its enable mask. Events latch on a condition's rising edge and are
// cleared by reading.
struct StatusRegister {
  int condition = 0;  // as last seen
  int event = 0;
  int enable = 0;
};

// One client's state. Owned through a shared pointer by its channel, so that an operation it
// waits for can find it again, and find it gone.
struct Session : std::enable_shared_from_this<Session> {
  static constexpr std::size_t kQueueSize = 16;
  std::deque<std::string> errors;  // entries as SYSTem:ERRor? answers them
  int esr = 0;                     // standard event status register
  int ese = 0;                     // its enable mask (*ESE)
  int sre = 0;                     // service request enable (*SRE)
  StatusRegister operation;
  StatusRegister questionable;
  unsigned frequencyChangesSeen = 0;  // frequency changes already counted as settling events
  bool answerPending = false;         // a query of the line running now has an unsent answer
  std::vector<Mnemonic> path;         // current header path within a line
  // Its next line waits until a pending operation completes (the dispatcher skips it in turn
  // meanwhile; whoever clears this calls WakeDispatcher()).
  bool held = false;
  // The list run this session started with INIT (0: none); its *OPC? and *WAI wait for it.
  unsigned listRun = 0;
  // A line stopped at an *OPC? or *WAI that waits for a pending operation: the rest of it
  // (that command on), the answers it gave so far and its header path. When the hold ends the
  // dispatcher resumes it (ResumeLine) before any later line, and its answer goes out then.
  bool suspended = false;
  std::string suspendedRest;
  std::string suspendedAnswer;
  std::vector<Mnemonic> suspendedPath;
};

// Event status register bits.
enum : int {
  kEsrOperationComplete = 0x01,
  kEsrQueryError = 0x04,
  kEsrDeviceError = 0x08,
  kEsrExecutionError = 0x10,
  kEsrCommandError = 0x20,
  kEsrPowerOn = 0x80,
};

// Status byte bits.
enum : int {
  kStbErrorAvailable = 0x04,
  kStbQuestionable = 0x08,
  kStbMessageAvailable = 0x10,
  kStbEventStatus = 0x20,
  kStbMasterSummary = 0x40,
  kStbOperation = 0x80,
};

// OPERation bits: settling (a frequency change and its pattern resets), sweeping (the
// staircase or a list), waiting for trigger (a list), and this instrument's own: drift running.
enum : int {
  kOperSettling = 1 << 1,
  kOperSweeping = 1 << 3,
  kOperWaitingForTrigger = 1 << 5,
  kOperDrift = 1 << 8,
};

// QUEStionable bits: the synthesizer's temperature outside its rated range, its frequency
// unlocked, and this instrument's own: no board connected.
enum : int {
  kQuesTemperature = 1 << 4,
  kQuesFrequency = 1 << 5,
  kQuesNoBoard = 1 << 9,
  kQuesEeprom = 1 << 10,  // the board's EEPROM checksum is wrong (MEMory:REPair mends it)
};

// Queues an error (the last entry becomes -350 when the queue is full) and sets its ESR bit.
void PushError(Session& session, int code, std::string_view detail = {});

// The IEEE 488.2 status byte (*STB?) of a session; messageAvailable sets bit 4 whatever
// answerPending says. With readBoard the QUEStionable conditions are read from the synthesizer
// first (two register reads); without it they stay as last latched.
int StatusByte(Session& session, bool messageAvailable, bool readBoard);

// Latches the OPERation events since the session last looked (cheap: no bus traffic; run after
// every command).
void UpdateOperation(Session& session);

}  // namespace scpi
