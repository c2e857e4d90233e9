#pragma once
// The roots of a binomial xⁿ + a₀ in real radicals: xⁿ = s has the roots
// |s|^(1/n)·e^(iθ) with θ a multiple of π/n, so its real roots are ±|s|^(1/n)
// and its conjugate pairs x² − 2ρ·cos θ·x + ρ² (ρ = |s|^(1/n)). Taken for the
// n whose cos(kπ/n) are written in square roots: 3, 4, 5, 6, 8, 10, 12.
#include <vector>

#include "integrate/rootsum/expand.hpp"

namespace quorvane {

// Whether the monic m is xⁿ + a₀ with a₀ ≠ 0 and n one of the degrees above.
bool is_expandable_binomial(const QPoly& m);

// The root terms of such an m: the real roots as values, every other root
// in a conjugate pair.
std::vector<RootTerm> binomial_root_terms(const QPoly& m, ExprPool& pool);

}  // namespace quorvane
