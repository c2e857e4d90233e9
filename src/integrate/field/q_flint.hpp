#pragma once
// Products and remainders of QPolys through FLINT's rational polynomials,
// which keep one common denominator and multiply fast: the number-field
// arithmetic and the residue computations, whose coefficients grow to
// hundreds of digits, run through these.
#include <optional>
#include <vector>

#include "poly/qpoly.hpp"

namespace quorvane {

// a·b mod m and a mod m; m must be nonzero (InternalError otherwise).
QPoly q_mulmod(const QPoly& a, const QPoly& b, const QPoly& m);
QPoly q_rem(const QPoly& a, const QPoly& m);
// f(g) mod m, by Horner without leaving FLINT's representation.
QPoly q_compose_mod(const QPoly& f, const QPoly& g, const QPoly& m);
// Σ c_k·a^k·b^(top−k) mod m for k < c.size() ≤ top + 1, by Horner, with the
// budget asked at every step (throws BudgetExhausted): c(a/b)·b^top mod m
// without forming b's inverse, whose coefficients grow far larger than b's.
QPoly q_homogeneous_mod(const std::vector<mpq_class>& c, size_t top, const QPoly& a, const QPoly& b,
                        const QPoly& m);
// The inverse of a modulo m, none when gcd(a, m) is not a nonzero constant.
std::optional<QPoly> q_invmod(const QPoly& a, const QPoly& m);

}  // namespace quorvane
