#pragma once
// The integer points of x² + y² = n, from the factorisation of n in the
// Gaussian integers.
#include <gmpxx.h>

#include <expected>
#include <utility>
#include <vector>

#include "solver/diophantine_outcome.hpp"

namespace quorvane::solver {

using IntPair = std::pair<mpz_class, mpz_class>;

// a² + b² = p with a > b > 0, for a prime p ≡ 1 (mod 4); absent otherwise.
std::optional<IntPair> prime_two_squares(const mpz_class& p);

// Every integer solution of x² + y² = n, signs included: first the
// representation built from the Gaussian factorisation and its mirror, then
// the other non-negative solutions by increasing smaller coordinate, then the
// points with negative coordinates in the same order. Empty when there is
// none. Refused when n cannot be factored completely or has too many points.
std::expected<std::vector<IntPair>, DiophantineError> two_squares_points(const mpz_class& n);

}  // namespace quorvane::solver
