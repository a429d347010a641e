// The operator's ways into the list mode: the List window (More panel button, View menu), the
// CSV file it loads (frequency in GHz, then optionally the data amplitude in V and the dwell in
// s, one point a line) and the record it exports.
#pragma once

#include <string>

#include "ui/qt/window.h"

int open_list(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
void open_list_menu(int menuBar, int menuItem, void* callbackData, int panel);

// Reads a list file's text into the list mode. Blank lines and lines starting with '#' are
// skipped, and a first line that does not start with a number is taken as a header. False
// with *why naming the first bad line; the list is then left as it was.
bool LoadListText(const std::string& text, std::string* why);
// The same from a file.
bool LoadListFile(const std::string& path, std::string* why);
// The record of the last run as CSV into path, replacing the file only once complete.
bool ExportListRecord(const std::string& path, std::string* why);

// The table the List window is driven through.
const ListSide* ListWindowSide();
