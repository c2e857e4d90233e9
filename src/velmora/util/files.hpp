#pragma once
// Files named by program text: where a name points, and reads and writes that neither
// block on special files nor leave half-written files behind.
#include <expected>
#include <string>
#include <string_view>

namespace velmora {

// File names in programs (`include`, `input`, `output`) are used as written: a relative
// name is relative to the process's current directory, whichever file names it.

// The whole contents of a regular file. Anything else (a named pipe, a device, a
// directory) is refused from its metadata before it is opened, so a read never blocks.
// The error is the system's text.
std::expected<std::string, std::string> read_regular_file(const std::string& path);

// As read_regular_file, for files that must be UTF-8 text: contents that are not
// are refused ("invalid UTF-8 at byte N").
std::expected<std::string, std::string> read_utf8_file(const std::string& path);

// Appends `text` to the file at `path` (created when missing, with mode 0666 less the
// process mask): the old contents and the text go to a fresh file beside it, which is
// then renamed over it, so no reader ever sees a half-written file. The new file keeps
// the old one's mode, and its owner where the system permits; a file the caller may not
// write is refused ("Permission denied") and left as it is.
std::expected<void, std::string> append_by_rename(const std::string& path, std::string_view text);

}  // namespace velmora
