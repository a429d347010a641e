// The instrument behind the remote-control port: the command tree over the panel controls.
// Every setting goes through the same operator action the window's widgets use (the value is
// stored, the control's callback runs with its events), so the window shows it and the bus
// carries the same bytes as the same change made by hand. Runs on the user-interface thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "remote/status.h"

namespace scpi {

// Runs one line (without its terminator) and returns the response line without its
// terminator: the answers of its queries joined by ';', empty when it asked nothing.
std::string ExecuteLine(Session& session, std::string_view line);
// Runs the rest of a line that stopped at a pending operation (Session::suspended), once its
// hold has ended, and returns that whole line's response; "" when none is suspended.
std::string ResumeLine(Session& session);

// The names of the command tree with their ranges, one per line, for the manual and the
// README (also checked by the tests against the table the commands run from).
std::vector<std::string> CommandPatterns();

}  // namespace scpi
