#pragma once
// An integrand with the factors that vanish at its removable points cancelled:
// its circular and hyperbolic calls of integer multiples of x written through
// sin x and cos x (tan x as sin x/cos x), and the quotient reduced over them,
// so sin 2x/sin x is 2·cos x and tan x·cos x is sin x. Both agree wherever the
// integrand has a value and differ only at isolated points, so they have one
// integral; the reduced one has no singular point at the cancelled zeros (a
// family kπ on a half line, which no placement of the original can clear).
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// The reduced integrand; none when f has no such calls or reduces to itself.
std::optional<ExprId> removable_factors_cancelled(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
