#pragma once
// Files named by program text: where a name points, and reads and writes that neither
// block on special files nor leave half-written files behind.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A relative name is taken relative to the directory of the program file that names it;
// for program text without a file, relative to the current directory.
std::string resolve_program_path(const std::optional<std::string>& program_file, const std::string& name);

// The whole contents of a regular file. Anything else (a named pipe, a device, a
// directory) is refused from its metadata before it is opened, so a read never blocks.
// The error is the system's text.
std::expected<std::string, std::string> read_regular_file(const std::string& path);

// Appends `text` to the file at `path` (created when missing, with mode 0666 less the
// process mask): the old contents and the text go to a fresh file beside it, which is
// then renamed over it, so no reader ever sees a half-written file.
std::expected<void, std::string> append_by_rename(const std::string& path, std::string_view text);

}  // namespace velmora
