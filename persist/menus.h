// The menu callbacks of the settings file and of the EEPROM user area.
#pragma once

void FileSaveAs(int menuBar, int menuItem, void* callbackData, int panel);
void FileOpen(int menuBar, int menuItem, void* callbackData, int panel);
void writeUserEEPROM(int menuBar, int menuItem, void* callbackData, int panel);
void readUserEEPROM(int menuBar, int menuItem, void* callbackData, int panel);
void repairUserEEPROM(int menuBar, int menuItem, void* callbackData, int panel);
