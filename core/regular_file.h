// Opening a file the operator named for reading, safely: only a regular file qualifies. A
// directory would read as an empty file, and opening a pipe or a device blocks until a writer
// appears, which on the user-interface thread hangs the program for good.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Opens path for reading ("r") when it is a regular file; otherwise, or when it cannot be
// opened, returns null with errno set (EISDIR for a folder, EINVAL for anything else that is
// no regular file). The open itself never blocks.
FILE* OpenRegularFileForReading(const char* path);

// The same for the plain name `name` inside the folder open as dirFd, without following a link
// at name (errno ELOOP).
FILE* OpenRegularFileForReadingIn(int dirFd, const char* name);

enum class WholeRead { kRead, kTooLarge, kFailed };
// Reads all of a file opened by the functions above into text, when it holds at most maxBytes.
// The size is taken from the open descriptor before anything is read, so a huge file is
// refused at once (kTooLarge, nothing read); one that grows while it is read, or whose size
// says nothing (a file of /proc), is refused as soon as it passes maxBytes. kFailed: a read
// error, with errno set and text holding what was read before it. The file stays open.
WholeRead ReadWholeFile(FILE* file, std::size_t maxBytes, std::string* text);
