// Opening a file the operator named for reading, safely: only a regular file qualifies. A
// directory would read as an empty file, and opening a pipe or a device blocks until a writer
// appears, which on the user-interface thread hangs the program for good.
#pragma once

#include <cstdio>

// Opens path for reading ("r") when it is a regular file; otherwise, or when it cannot be
// opened, returns null with errno set (EISDIR for a folder, EINVAL for anything else that is
// no regular file). The open itself never blocks.
FILE* OpenRegularFileForReading(const char* path);

// The same for the plain name `name` inside the folder open as dirFd, without following a link
// at name (errno ELOOP).
FILE* OpenRegularFileForReadingIn(int dirFd, const char* name);
