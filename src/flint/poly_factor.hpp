#pragma once
// The staged factoriser of flint/poly.hpp with a price on its one unpolled
// stage: Zassenhaus's algorithm on a square-free part is a single FLINT call.
#include <cstdint>
#include <optional>

#include "flint/poly.hpp"

namespace quorvane {

// The estimated work, in budget steps, of Zassenhaus's algorithm on one
// square-free part of the given degree and coefficient bits: the Hensel
// lifting runs to a precision of about degree + bits, on a number of local
// factors growing with the degree. Charged degree^1.5 (degree + bits) / 4
// steps: (x + 1)^1024 - 2 (half a second) fits the default step limit, and
// so does a random polynomial of degree 2000 with small coefficients (three
// seconds); degree 2048 with coefficients of 1400 bits and a dozen factors
// (half a minute) does not.
double zassenhaus_steps(int64_t degree, int64_t bits);

// The estimated work, in the same steps, of a gcd of two polynomials of the
// given length modulo a word prime, by half-gcd (1.2 s at length 10^5, 24 s at
// 10^6): a square-free decomposition modulo p is one such call.
double modular_gcd_steps(int64_t length);

// factor(p, poll), where `charge` receives the estimated steps of each
// Zassenhaus call before it is made and may throw to refuse it.
std::optional<FmpzPolyFactors> factor_charged(const FmpzPoly& p, void (*poll)(),
                                              void (*charge)(double estimated_steps));

}  // namespace quorvane
