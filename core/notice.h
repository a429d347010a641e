// What a level below the view tells or asks the operator (a driver that cannot be queried, the
// factory programming of the bridge's EEPROM). Those levels know no panels: the application
// installs the hook that shows notices (the panel library's pop-ups, which are dialogs with a
// window and are captured when headless or remotely controlled). With no hook installed a
// notice is answered at once as if cancelled: nothing chosen, nothing typed, no file.
#pragma once

#include <array>
#include <functional>
#include <string>

struct NoticeHook {
  // A message box.
  std::function<void(const std::string& title, const std::string& text)> message;
  // A question with up to three buttons (an empty label: no such button) and a line of text
  // for the operator to type, at most maxResponse characters. Returns the button pressed, 1 to
  // 3 (0: none).
  std::function<int(const std::string& title, const std::string& text,
                    const std::array<std::string, 3>& buttons, std::string* response,
                    int maxResponse)>
      ask;
  // A file to open: the dialog's title, the folder it starts in (empty: the current one) and
  // the pattern of the names it offers. True with the path chosen.
  std::function<bool(const std::string& title, const std::string& folder,
                     const std::string& pattern, std::string* path)>
      openFile;
};

// Installs a hook and returns the one it replaces (to put back afterwards).
NoticeHook ExchangeNoticeHook(NoticeHook hook);
void SetNoticeHook(NoticeHook hook);

void NoticeMessage(const char* title, const char* text);
// The answer is cut to maxResponse characters whatever the hook gave.
int NoticeAsk(const char* title, const char* text, const std::array<std::string, 3>& buttons,
              std::string* response, int maxResponse);
bool NoticeOpenFile(const char* title, const char* folder, const char* pattern, std::string* path);
