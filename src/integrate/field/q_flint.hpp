#pragma once
// Products and remainders of QPolys through FLINT's rational polynomials,
// which keep one common denominator and multiply fast: the number-field
// arithmetic and the residue computations, whose coefficients grow to
// hundreds of digits, run through these.
#include <optional>

#include "poly/qpoly.hpp"

namespace quorvane {

// a·b mod m and a mod m; m must be nonzero (InternalError otherwise).
QPoly q_mulmod(const QPoly& a, const QPoly& b, const QPoly& m);
QPoly q_rem(const QPoly& a, const QPoly& m);
// f(g) mod m, by Horner without leaving FLINT's representation.
QPoly q_compose_mod(const QPoly& f, const QPoly& g, const QPoly& m);
// The inverse of a modulo m, none when gcd(a, m) is not a nonzero constant.
std::optional<QPoly> q_invmod(const QPoly& a, const QPoly& m);

}  // namespace quorvane
