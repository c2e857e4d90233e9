#pragma once
// Circular and hyperbolic calls of integer multiples of x written through
// sin x and cos x (sinh x and cosh x): sin 2x = 2·sin x·cos x, tan 3x as a
// quotient of such polynomials.
#include <optional>

#include "kernel/pool.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

inline constexpr int64_t kMaxMultipleAngle = 12;

// Each sine, cosine and tangent (circular or hyperbolic) of f mapped to its
// form in sin x and cos x (sinh x, cosh x). Calls of x itself are mapped only
// with `single_angles` (tan x as sin x/cos x). None when a call's argument is
// not k·x with 1 ≤ |k| ≤ kMaxMultipleAngle; an empty map when nothing is mapped.
std::optional<SubsMap> multiple_angle_expansions(ExprId f, ExprId x, bool single_angles, ExprPool& pool);

}  // namespace quorvane
