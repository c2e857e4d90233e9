#pragma once
// Diagnostic records of the engine. The level starts at Off and no sink is installed, so
// by default a record is neither formatted nor written: callers test the level first
// (log_at does), and no behaviour depends on records. A host may install a sink.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velmora {

enum class LogLevel { Off = 0, Error, Warn, Info, Debug };

// Receives (level, target, text); called from whichever thread runs an engine, one
// record at a time.
using LogSink = std::function<void(LogLevel, std::string_view, std::string_view)>;

// Installs a sink for records up to `max` (Off, or an empty sink, switches logging off).
void set_log_sink(LogLevel max, LogSink sink);
bool log_enabled(LogLevel level);
void log_record(LogLevel level, std::string_view target, const std::string& text);

template <class... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(level)) log_record(level, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace velmora
