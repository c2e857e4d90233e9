#pragma once
// Taylor coefficients at 0 of the special functions whose derivative rules
// close only through themselves with a removable quotient there (J1′ = J0 −
// J1/z, K′ = (E − (1 − m)K)/(2m(1 − m))), so neither substitution nor the
// derivative's own series reaches them. All are hypergeometric at 0:
//   J0(z) = Σ (−1)^k z^2k / (4^k k!²)
//   J1(z) = Σ (−1)^k z^(2k+1) / (2^(2k+1) k! (k+1)!)
//   K(m)  = π/2 Σ ((1/2)_n / n!)² m^n
//   E(m)  = π/2 Σ (−1/2)_n (1/2)_n / n!² m^n
#include <cstddef>
#include <optional>
#include <vector>

#include "calculus/coef.hpp"
#include "kernel/head.hpp"

namespace quorvane {

// The first n coefficients of the function `head` at 0; none for a head
// without such a rule.
std::optional<std::vector<Coef>> special_taylor_at_zero(Head head, size_t n, CoefRing& ring);

}  // namespace quorvane
