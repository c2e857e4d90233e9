#pragma once
// The roots of an even polynomial r(x²) from those of r: a real u-root gives
// x² = u, a conjugate pair u² + p·u + q with p² < 4q gives the even quartic
// x⁴ + p·x² + q = (x² − K·x + S)(x² + K·x + S), S = √q, K = √(2S − p), both
// with complex roots. x⁸ + 1 splits so over Q(√2), with roots in nested
// square roots.
#include <optional>
#include <vector>

#include "integrate/rootsum/expand.hpp"

namespace quorvane {

// r for an even m = r(x²) of degree ≥ 6; none for any other m.
std::optional<QPoly> polynomial_in_square(const QPoly& m);

// Whether the roots of r(x²) can be written from terms of r that
// even_root_terms takes, decided without building an expression.
bool even_expandable(const QPoly& r);

// The root terms of r(x²), none when a term of r has real roots that are not
// rational numbers of known sign, or when r is not expandable.
std::optional<std::vector<RootTerm>> even_root_terms(const QPoly& r, ExprPool& pool);

}  // namespace quorvane
