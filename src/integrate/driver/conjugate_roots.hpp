#pragma once
// A denominator a + b holding a square root is cleared by its conjugate:
// 1/(a + b) = (a − b)/(a² − b²) for any complex a, b with a + b ≠ 0 and
// a² − b² ≠ 0, so wherever the integrand has a value but at the points
// where a² − b² vanishes. With a² − b² free of roots the quotient is a sum of
// roots over a rational function: 1/(√x − √(x − 1)) is √x + √(x − 1). The
// answer is the driver's, checked like any other for continuity where the
// integrand is finite.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome conjugate_root_denominator_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
