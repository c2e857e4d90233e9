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
// other factors. `poll`, when given, runs before each root and may throw;
// `charge`, when given, receives the estimated steps of each long FLINT call
// (the gcd that picks the prime, the roots modulo it) before it is made and
// may throw to refuse it.
void take_rational_roots(fmpz_poly_factor_t fac, fmpz_poly_t g, slong exp, void (*poll)(),
                         void (*charge)(double estimated_steps));

// An upper bound on the number of distinct rational roots of g (g(0) ≠ 0),
// read in one pass over the coefficients: the sign changes of g(x) and of
// g(−x) (Descartes' rule), and, when the leading and constant coefficients
// fit a word, twice the product of their numbers of divisors (a root a/b has
// b | lc(g) and a | g(0)).
slong rational_root_bound(const fmpz_poly_t g);

}  // namespace quorvane
