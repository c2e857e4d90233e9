#pragma once
// Resultant of two multivariate integer polynomials in bounded pieces of work:
// the other variables are packed into one by a Kronecker substitution, and the
// bivariate resultant is found one word-sized prime at a time by evaluation at
// as many points as its degree needs, interpolation and the Chinese remainder
// theorem. The budget is asked between primes and between points.
#include <cstddef>
#include <optional>

#include "poly/fmpz_mpoly.hpp"

namespace quorvane {

// res_x(a, b) for x the slot `var` of `slots`; both must have degree at least
// 1 in x. The result's terms are over the other slots in order (trimmed).
// Absent when the packed length would pass 2^18 (sparse inputs in many
// variables), where evaluation at that many points is not worth it. Throws
// the size error when the primes and points the result's size needs would
// take more than a few seconds.
std::optional<TermMap> multivariate_resultant(const TermMap& a, const TermMap& b, size_t slots, size_t var);

}  // namespace quorvane
