// The status line's state (status.h).
#include "panel/status.h"

#include <mutex>
#include <utility>

#include "panel/model_internal.h"
#include "panel/panel.h"

namespace {

struct StatusState {
  std::string text;
  std::function<int()> remoteClients;
  std::function<std::string(int, int)> dimReason;
};

// Guards all of gStatus, and is released before a source or Notify runs: it is not recursive, so a
// callback that came back into these functions would otherwise deadlock.
std::mutex gStatusMu;
StatusState gStatus;

}  // namespace

void SetStatusText(const std::string& text) {
  {
    std::lock_guard lock(gStatusMu);
    // Setting the same text again ends here, so observers hear only of real changes.
    if (gStatus.text == text) return;
    gStatus.text = text;
  }
  uimodel::Notify(0, 0, ModelChange::Status);
}

std::string StatusText() {
  std::lock_guard lock(gStatusMu);
  return gStatus.text;
}

void NoteMessageForStatus(const std::string& title, const std::string& message) {
  if (title.find("Error") == std::string::npos && title.find("error") == std::string::npos) {
    return;
  }
  // Without a line break find gives npos and substr keeps the whole message. Title "Save Error"
  // with "Disk full\nTry again" becomes "Save Error: Disk full".
  const std::string first = message.substr(0, message.find('\n'));
  SetStatusText(first.empty() ? title : title + ": " + first);
}

void SetRemoteClientSource(std::function<int()> source) {
  {
    std::lock_guard lock(gStatusMu);
    gStatus.remoteClients = std::move(source);
  }
  uimodel::Notify(0, 0, ModelChange::Status);
}

int RemoteClientCount() {
  std::function<int()> source;
  {
    std::lock_guard lock(gStatusMu);
    // The copy stays callable after the lock is released, even if another source is set meanwhile.
    source = gStatus.remoteClients;
  }
  return source ? source() : 0;
}

std::string RemoteStatusText() {
  const int n = RemoteClientCount();
  // A negative count reads as no clients; 1 gives "Remote control: 1 client".
  if (n <= 0) return "";
  return "Remote control: " + std::to_string(n) + (n == 1 ? " client" : " clients");
}

void SetDimReasonSource(std::function<std::string(int panel, int control)> source) {
  // Unlike SetRemoteClientSource, this sends no Status change.
  std::lock_guard lock(gStatusMu);
  gStatus.dimReason = std::move(source);
}

std::string DimReason(int panel, int control) {
  std::function<std::string(int, int)> source;
  {
    std::lock_guard lock(gStatusMu);
    source = gStatus.dimReason;
  }
  return source ? source(panel, control) : "";
}

// Silent, as discarding the panels is: an observer may belong to what is being torn down.
void ResetStatusState() {
  std::lock_guard lock(gStatusMu);
  gStatus = {};
}
