// Replacing a whole file, never rewriting it in place: the text goes into a new file beside it,
// which is flushed to the disk and then renamed over the old one, and the folder is flushed
// after the rename. A crash, a full disk or a failing write therefore leaves either the old
// file or the new one, never a truncated one. The settings file and the exports (register
// image, history) are written this way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

using ReplaceWriteFn = ssize_t (*)(int fd, const void* data, std::size_t size);

struct ReplaceOptions {
  // A file without write permission is read-only on purpose, even to someone who could
  // replace it (the owner of the folder, root): it is left as it was.
  bool refuseReadOnly = true;
  // The new file's permissions: negative for those the old file had (a new one: 0666 less the
  // umask), else exactly these.
  int mode = -1;
  // The write(2)-like function the text goes through; tests put in one that fails part way.
  // nullptr: write(2).
  ReplaceWriteFn write = nullptr;
};

// Replaces (or creates) the plain file name `name` inside the folder open as dirFd. No step
// follows a link: a link in the file's place is refused, and one put there while the replace
// runs is itself replaced, so nothing outside the folder is ever written. A folder, a device
// or a pipe at the name is refused. The owner and group the file had are kept when the one
// replacing it may give them. Returns why nothing was written, or an empty text.
std::string ReplaceFileIn(int dirFd, const std::string& name, const std::string& text,
                          const ReplaceOptions& options = {});

// The same for a path the operator chose. A link there is followed only to a regular file,
// which is replaced while the link stays; a link to a device, a pipe, a folder or nothing is
// left alone.
std::string ReplaceFile(const std::string& path, const std::string& text,
                        const ReplaceOptions& options = {});

// The longest file name that can always be replaced: the temporary file beside it
// ("<name>.tmp<process number>") must fit within the file system's name limit too.
std::size_t MaxReplaceNameLength();
