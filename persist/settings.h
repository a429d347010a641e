// The settings file: thirteen main-panel values as text.
#pragma once

int SaveSettings(const char* path);
int RestoreSettings(const char* path);
void FileSaveAs(int menuBar, int menuItem, void* callbackData, int panel);
void FileOpen(int menuBar, int menuItem, void* callbackData, int panel);
