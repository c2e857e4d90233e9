#pragma once
// The constant pi of every result the system builds: one symbol, so that pi
// from one engine cancels against pi from another and every rule that reads
// it (evaluation bindings, trigonometric tables) sees the same node.
#include "kernel/pool.hpp"

namespace quorvane {

inline ExprId pi_symbol(ExprPool& pool) { return pool.symbol("pi", Domain::Positive); }

}  // namespace quorvane
