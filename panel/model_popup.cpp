// Pop-ups of the panel library: handed to the installed handler (the view's dialogs, or a
// test's scripted answers). Without a handler each is answered at once as if cancelled, so
// that nothing ever blocks a headless run.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "panel/panel.h"
#include "panel/status.h"

namespace {

// Longest path FileSelectPopupEx may hand back; callers provide 260 characters.
constexpr std::size_t kMaxPathChars = 259;

std::mutex gPopupMu;
std::shared_ptr<const PopupHandler> gPopupHandler;

std::shared_ptr<const PopupHandler> Handler() {
  std::lock_guard lock(gPopupMu);
  return gPopupHandler;
}

std::string Str(const char* s) {
  return s ? s : "";
}

}  // namespace

void SetPopupHandler(PopupHandler handler) {
  auto h = std::make_shared<const PopupHandler>(std::move(handler));
  std::lock_guard lock(gPopupMu);
  gPopupHandler = std::move(h);
}

PopupHandler ExchangePopupHandler(PopupHandler handler) {
  auto h = std::make_shared<const PopupHandler>(std::move(handler));
  std::lock_guard lock(gPopupMu);
  std::shared_ptr<const PopupHandler> old = std::exchange(gPopupHandler, std::move(h));
  return old ? *old : PopupHandler{};
}

int MessagePopup(const char* title, const char* message) {
  NoteMessageForStatus(Str(title), Str(message));
  auto h = Handler();
  if (h && h->message) h->message(Str(title), Str(message));
  return 0;
}

int GenericMessagePopup(const char* title, const char* message, const char* button1,
                        const char* button2, const char* button3, char* response,
                        int maxResponseLength, int /*buttonAlignment*/, int /*activeControl*/,
                        int /*enterButton*/, int /*escapeButton*/) {
  auto h = Handler();
  std::string answer;
  int button = VAL_GENERIC_POPUP_BTN1;
  if (h && h->generic) {
    const std::string buttons[3] = {Str(button1), Str(button2), Str(button3)};
    button = h->generic(Str(title), Str(message), buttons, &answer, maxResponseLength);
  }
  if (response && maxResponseLength >= 0) {
    std::size_t n = std::min(answer.size(), static_cast<std::size_t>(maxResponseLength));
    std::memcpy(response, answer.data(), n);
    response[n] = '\0';
  }
  return button;
}

int FileSelectPopupEx(const char* defaultDirectory, const char* defaultFileSpec,
                      const char* fileTypeList, const char* title, int buttonLabel,
                      int /*restrictDirectory*/, int /*restrictExtension*/, char* pathName) {
  auto h = Handler();
  std::string path;
  int result = VAL_NO_FILE_SELECTED;
  if (h && h->fileSelect) {
    result = h->fileSelect(Str(title), Str(defaultDirectory), Str(defaultFileSpec),
                           Str(fileTypeList), buttonLabel, &path);
  }
  // A path cut to fit would name a different file, which a save would then overwrite: a
  // path that does not fit counts as no file chosen.
  if (result != VAL_EXISTING_FILE_SELECTED && result != VAL_NEW_FILE_SELECTED) {
    result = VAL_NO_FILE_SELECTED;
  }
  if (result == VAL_NO_FILE_SELECTED || path.size() > kMaxPathChars || path.empty()) {
    result = VAL_NO_FILE_SELECTED;
    path.clear();
  }
  if (pathName) {
    std::memcpy(pathName, path.data(), path.size());
    pathName[path.size()] = '\0';
  }
  return result;
}
