#pragma once
// Writing a file the user names. The content goes into a fresh exclusive
// temporary file beside the target, is synced, and is renamed over the target;
// the directory is synced after. A failure removes the temporary file and
// leaves the target as it was.
//
// A replacement keeps the old file's mode, and its owner and group where the
// system lets the caller give them. A file the caller may not write (a
// read-only file, as an ordinary user) is refused with the error opening it
// for writing would give, and left untouched.
//
// Only a regular file is replaced, or an absent one created. A device, FIFO,
// socket or directory found at the path is refused and left untouched: a
// rename would put the file in its place (as root, over /dev/null or a pipe
// another program reads). The path is checked before anything is written and
// again just before the rename.
//
// A symbolic link is refused too, whatever it points to. Following it would let
// whoever can plant a link choose which file is replaced (a run as root saving
// into a shared folder), and renaming over it would silently turn the user's
// link into a plain file. Naming the file itself is always possible.
#include <expected>
#include <functional>
#include <string>

namespace quorvane {

struct FileWriteError {
  int os_error = 0;          // errno of the failed call; 0 when the path was refused for its kind
  const char* refused = "";  // the kind found at the path ("a FIFO", ...) when refused
  // "No such file or directory (os error 2)", or "refusing to replace a FIFO: only a regular file is replaced".
  std::string text() const;
};

// Writes the file through `fill`, which writes to the open descriptor it is
// given and returns 0, or the errno of its failure.
std::expected<void, FileWriteError> replace_file(const std::string& path, const std::function<int(int fd)>& fill);

}  // namespace quorvane
