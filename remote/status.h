// What the remote-control port keeps per client: the error queue and the IEEE 488.2 status
// registers, and the common commands (*IDN?, *RST, *CLS, *ESR?, *STB?, *OPC...) over them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "remote/scpi_lang.h"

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

}  // namespace scpi
