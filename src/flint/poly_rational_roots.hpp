#pragma once
// The linear factors of a square-free integer polynomial, found one rational
// root at a time so that a caller may poll between them: a polynomial of
// degree 600 with 600 rational roots is one long unpolled call in Zassenhaus's
// algorithm, and a few milliseconds per root here.
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>

namespace quorvane {

// g is square-free and primitive, with a positive leading coefficient and
// g(0) ≠ 0. Inserts each factor b·x − a (a/b a root of g, b > 0, gcd(a, b) = 1)
// into `fac` with exponent `exp` and divides it out of g, which keeps the
// other factors. `poll`, when given, runs before each root and may throw.
void take_rational_roots(fmpz_poly_factor_t fac, fmpz_poly_t g, slong exp, void (*poll)());

}  // namespace quorvane
