#pragma once
// ∫ over [0, ∞) (or (−∞, 0]) of an even rational integrand: half of the
// residue route's value over the real line, so no limit is needed.
#include <optional>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// None when the bounds are not 0 and ±∞ or the integrand is not an even
// rational function, or when the residue route declines.
std::optional<IntegrationResult> symmetric_half_line(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
