#pragma once
// Whether an expression free of the integration variable is zero.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// An algebraic constant is decided by algebraic_constant_is_zero, the zero
// test of such constants; an expression with parameters is proved zero
// (never proved nonzero) by expanding with (√u)^m = u^(m/2)·√u^(m mod 2),
// which holds for every u, so that √(b² + c²)² − b² − c² and √b³ − b·√b are
// seen for what they are. None when undecided.
std::optional<bool> constant_is_zero(ExprId c, ExprPool& pool);

}  // namespace quorvane
