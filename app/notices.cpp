/*
 * Fills one hook with three callbacks that pass messages, questions and file choices to the panel
 * library's pop-ups, and copies what the C-style buffers hold back into strings.
 */
#include "app/notices.h"

#include <array>
#include <string>
#include <utility>

#include "core/notice.h"
#include "panel/panel.h"

void InstallPanelNotices() {
  NoticeHook hook;
  hook.message = [](const std::string& title, const std::string& text) {
    MessagePopup(title.c_str(), text.c_str());
  };
  hook.ask = [](const std::string& title, const std::string& text,
                const std::array<std::string, 3>& buttons, std::string* response, int maxResponse) {
    // One byte more than maxResponse leaves room for the terminator: 20 gives 21 zeroed bytes, and
    // zero or less still gives one, which reads as an empty answer.
    std::string typed(maxResponse > 0 ? maxResponse + 1 : 1, '\0');
    const int button = GenericMessagePopup(title.c_str(), text.c_str(), buttons[0].c_str(),
                                           buttons[1].c_str(), buttons[2].c_str(), typed.data(),
                                           maxResponse, 0, VAL_GENERIC_POPUP_INPUT_STRING,
                                           VAL_GENERIC_POPUP_NO_CTRL, VAL_GENERIC_POPUP_NO_CTRL);
    typed.resize(typed.find('\0'));
    *response = typed;
    return button;
  };
  hook.openFile = [](const std::string& title, const std::string& folder,
                     const std::string& pattern, std::string* path) {
    char chosen[260] = {};
    const int result = FileSelectPopupEx(folder.c_str(), pattern.c_str(), "", title.c_str(),
                                         VAL_LOAD_BUTTON, 0, 0, chosen);
    *path = chosen;
    // The caller's path has been overwritten even when no file was selected, so only this result
    // tells whether to use it.
    return result != VAL_NO_FILE_SELECTED;
  };
  SetNoticeHook(std::move(hook));
}
