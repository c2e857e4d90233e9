#pragma once
// A screen for prime candidates that the budget can stop: near 10^5000 one
// probable-prime test of the library takes a sizeable part of a second and
// cannot be interrupted, so the candidates it would reject are rejected here
// first, in pieces short enough to poll between.
#include <gmpxx.h>

namespace quorvane {

// False when c (odd, > 2^16) is certainly composite: it has a prime factor
// below 2^16, or 2^(c − 1) ≢ 1 (mod c). True for every prime and for a few
// composites (base-2 pseudoprimes), which the caller's full test removes.
// Polls the budget between pieces of the exponentiation (throws).
bool passes_prime_screen(const mpz_class& c);

}  // namespace quorvane
