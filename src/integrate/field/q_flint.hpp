#pragma once
// Products and remainders of QPolys through FLINT's rational polynomials,
// which keep one common denominator and multiply fast: the number-field
// arithmetic and the residue computations, whose coefficients grow to
// hundreds of digits, run through these.
#include <optional>
#include <vector>

#include "budget/budget_step.hpp"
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
// One FLINT call no poll reaches, whose cofactors grow far past a's and m's
// size: its price is charged to `meter` (the work of the computation it is
// part of) before it starts, and a long one runs where Ctrl-C, the cancel
// flag and a wall limit can still stop its caller. Throws BudgetExhausted.
std::optional<QPoly> q_invmod(const QPoly& a, const QPoly& m, WorkMeter& meter);

}  // namespace quorvane
