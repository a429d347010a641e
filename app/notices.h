// The operator's notices from the levels below the panels (core/notice.h) shown as the panel
// library's pop-ups: real dialogs with a window, the headless mode's lines on standard error,
// a remote command's captured messages, a test's scripted answers, whichever pop-up handler is
// installed when the notice comes.
#pragma once

void InstallPanelNotices();
