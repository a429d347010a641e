// The settings file: thirteen main-panel values as text.
#pragma once

#include "persist/menus.h"  // its menu callbacks

#include <sys/types.h>

#include <cstddef>
#include <string>

// Saves the thirteen values to path; 1 on success. On failure (0) the file is left as it was,
// the reason is logged and, when why is given, put there. A save never replaces a file that is
// read-only, that is not a regular file or a link to one, or that a restore in this run found
// but could not read or found to be another program's.
int SaveSettings(const char* path, std::string* why = nullptr);
// Back to the values the program starts with: no file protected from saves, no write hook.
void ResetSettingsState();
constexpr int kSettingsEntries = 13;  // the values a settings file holds

// As SaveSettings, for the plain file name `name` inside the folder open as dirFd (the
// working folder, for a remote client): no step follows a link, so nothing outside the folder
// is written, even when the name is turned into a link while the save runs. A link in the
// file's place is refused.
int SaveSettingsIn(int dirFd, const char* name, std::string* why = nullptr);
// The longest file name SaveSettingsIn can always save to (MaxReplaceNameLength of
// core/replace_file.h).
std::size_t MaxSettingsNameLength();

// Reads the thirteen values from path into the main panel: the number of entries not restored,
// or -1 when the file cannot be opened. A file that does not begin with this program's header
// and holds none of the entries belongs to something else: no save replaces it in this run.
// Nor does one larger than any settings file, or holding an item longer than any entry's
// (persist/settings_scan.h): it is refused at once, as 13 entries not restored, with no
// control set and the loaded file's display left as it was.
int RestoreSettings(const char* path);
// As RestoreSettings, for the plain file name `name` inside the folder open as dirFd, never
// following a link (a link reads as a file that cannot be opened, errno ELOOP).
int RestoreSettingsIn(int dirFd, const char* name);
// Tells the operator what a restore that was not complete left out ("Restore Error" boxes);
// nothing for a complete one. r is what RestoreSettings returned.
void ReportRestore(int r);
// True when path is a regular file that begins with this program's settings header.
bool IsSettingsFile(const char* path);

// The write(2)-like function a save writes the file's bytes through; tests put in one that
// fails part way (a full disk) to check that the previous file survives. nullptr: write(2).
using SettingsWriteFn = ssize_t (*)(int fd, const void* data, std::size_t size);
void SetSettingsWriteHook(SettingsWriteFn fn);
