#pragma once
// The polynomial walkers recurse once per level of nesting. Their callers run
// the kernel's depth check first; this re-check turns a forgotten one into the
// depth error (thrown, raised as such by the bindings) instead of a stack
// overflow.
#include "base/depth_limit_reached.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

inline void require_walkable(const ExprPool& pool, ExprId id) {
  if (auto ok = check_depth(pool, id); !ok) throw DepthLimitReached(ok.error());
}

}  // namespace quorvane
