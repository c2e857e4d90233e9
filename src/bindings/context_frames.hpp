#pragma once
// The process-wide count of open Python context frames (budget_functions.cpp),
// and the default domain of a new symbol that follows from it.
#include <atomic>
#include <cstdint>

#include "kernel/expr.hpp"

namespace quorvane::py {

extern std::atomic<uint64_t> g_active_context_frames;

// Real while no frame is open; otherwise what quorvane._context.active_domain()
// says. Any failure of that hook (import, call, conversion) gives Real.
Domain ambient_domain();

}  // namespace quorvane::py
