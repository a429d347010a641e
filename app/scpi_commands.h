// The instrument behind the remote-control port: the command tree over the panel controls.
// Every setting goes through the same operator action the window's widgets use (the value is
// stored, the control's callback runs with its events), so the window shows it and the bus
// carries the same bytes as the same change made by hand. Runs on the user-interface thread.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/scpi_parser.h"

namespace scpi {

// One client's state: its error queue and event status register.
struct Session {
  static constexpr std::size_t kQueueSize = 16;
  std::deque<std::string> errors;  // entries as SYSTem:ERRor? answers them
  int esr = 0;                     // standard event status register
  std::vector<Mnemonic> path;      // current header path within a line
};

// Event status register bits.
enum : int {
  kEsrOperationComplete = 0x01,
  kEsrQueryError = 0x04,
  kEsrDeviceError = 0x08,
  kEsrExecutionError = 0x10,
  kEsrCommandError = 0x20,
};

// Queues an error (the last entry becomes -350 when the queue is full) and sets its ESR bit.
void PushError(Session& session, int code, std::string_view detail = {});

// Runs one line (without its terminator) and returns the response line without its
// terminator: the answers of its queries joined by ';', empty when it asked nothing.
std::string ExecuteLine(Session& session, std::string_view line);

// The names of the command tree with their ranges, one per line, for the manual and the
// README (also checked by the tests against the table the commands run from).
std::vector<std::string> CommandPatterns();

}  // namespace scpi
