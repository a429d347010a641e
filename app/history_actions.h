// The operator's ways into the instrument's history and the synthesizer's register image: the
// history window (main-panel button, View menu, Ctrl+H), the history exports (File menu), and
// the debug panel's register image export and import.
#pragma once

int open_history(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
void open_history_menu(int menuBar, int menuItem, void* callbackData, int panel);
void ExportHistoryCsv(int menuBar, int menuItem, void* callbackData, int panel);
void ExportHistoryPng(int menuBar, int menuItem, void* callbackData, int panel);
int CB_RegisterImage(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
