// Running totals of what the instrument went through since the program started: synthesizer
// unlocks, bring-ups, board disconnections, remote lines per interface and the errors they
// queued. The supervisor and the remote-control dispatcher count as the events happen, so a
// reader (the web server's metrics) takes them without any bus traffic. Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace counters {

void CountUnlock();
void CountBringUp();
void CountDisconnect();
// One remote line run on the interface ("socket", "vxi11", "http"); the interface's name is
// kept on first use.
void CountRemoteLine(const std::string& interfaceName);
void CountRemoteError();

std::uint64_t Unlocks();
std::uint64_t BringUps();
std::uint64_t Disconnects();
std::uint64_t RemoteErrors();
// Every interface that ran a line, in the order first seen, with its count.
std::vector<std::pair<std::string, std::uint64_t>> RemoteLines();

// Called on the user-interface thread after every remote line (of any interface), for a reader
// that shows the instrument's settings and wants to look again at once; empty: none.
void SetRemoteLineObserver(std::function<void()> observer);
void NotifyRemoteLine();

// Back to zero, as at start (tests call it between cases).
void ResetCounters();

}  // namespace counters
