// The settings file: thirteen main-panel values as text.
#pragma once

#include <cstddef>
#include <sys/types.h>

int SaveSettings(const char* path);
int RestoreSettings(const char* path);
void FileSaveAs(int menuBar, int menuItem, void* callbackData, int panel);
void FileOpen(int menuBar, int menuItem, void* callbackData, int panel);

// The write(2)-like function a save writes the file's bytes through; tests put in one that
// fails part way (a full disk) to check that the previous file survives. nullptr: write(2).
using SettingsWriteFn = ssize_t (*)(int fd, const void* data, std::size_t size);
void SetSettingsWriteHook(SettingsWriteFn fn);
