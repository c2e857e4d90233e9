/*
 * Keeps one process-wide sink under a mutex and its level in an atomic, so level tests take no
 * lock.
 */
#include "velmora/util/log.hpp"

#include <atomic>
#include <mutex>

namespace velmora {

namespace {
std::atomic<int> g_max_level{int(LogLevel::Off)};
std::mutex g_sink_mutex;
LogSink g_sink;
}  // namespace

void set_log_sink(LogLevel max, LogSink sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
  g_max_level.store(g_sink ? int(max) : int(LogLevel::Off), std::memory_order_release);
}

bool log_enabled(LogLevel level) {
  return level != LogLevel::Off && int(level) <= g_max_level.load(std::memory_order_acquire);
}

void log_record(LogLevel level, std::string_view target, const std::string& text) {
  std::lock_guard lock(g_sink_mutex);
  // The level is tested again because the sink may have changed since the caller's test.
  if (g_sink && log_enabled(level)) g_sink(level, target, text);
}

}  // namespace velmora
