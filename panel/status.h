// The main panel's status line: what the program last told the operator (a file saved, an
// entry limited, the last error), how many remote clients are connected, and why a dimmed
// control is dimmed. Held here beside the control model, so that a program without a window
// has it too; the view shows it under the main panel (the panel's own area stays as defined).
// Changes are reported to the model's observer as ModelChange::Status (panel and control 0).
// User-interface thread only, except StatusText, which any thread may read.
#pragma once

#include <functional>
#include <string>

void SetStatusText(const std::string& text);
std::string StatusText();

// A message box titled as an error puts "title: first line of the message" on the status line,
// so the last error stays in sight after its box was closed.
void NoteMessageForStatus(const std::string& title, const std::string& message);

// The number of connected remote clients, from a source the composition root sets (the remote
// server); 0 while there is none.
void SetRemoteClientSource(std::function<int()> source);
int RemoteClientCount();
// "Remote control: 2 clients" while clients are connected, else empty.
std::string RemoteStatusText();

// Why a control is dimmed, in a few words ("outputs muted"), or empty; from a function the
// composition root sets, which knows what the controls mean.
void SetDimReasonSource(std::function<std::string(int panel, int control)> source);
std::string DimReason(int panel, int control);

// Back to start-up: no text, no sources; told to no observer.
void ResetStatusState();
