#pragma once
// A power of a power of a linear u = a·x + b, (u^m)^r or √(u^m) with m and r
// numbers: ∫(u^m)^r dx = u·(u^m)^r/(a·(m·r + 1)) for m·r ≠ −1. The power is
// kept as written: u^(m·r) is a different function where u < 0 (√(1/x) is
// i/√|x| there, x^(−1/2) is −i/√|x|).
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome nested_power_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
