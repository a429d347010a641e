// Starting the remote-control port from the command line's --scpi[=ADDR:PORT].
#pragma once

#include <memory>
#include <string>

#include "remote/server.h"

// Listens as spec asks ("" for 127.0.0.1:5025; port 0 lets the system choose) and announces
// the address on standard error: "prbsgen: remote control listening on 127.0.0.1:5025".
// Connections idle for idleSeconds are closed (0: never). Null, with *error set, when the
// address is malformed or cannot be listened on.
std::unique_ptr<scpi::Server> StartRemoteControl(const std::string& spec, int idleSeconds,
                                                 std::string* error);
