#pragma once
// Resultant of two dense integer polynomials in bounded pieces of work.
#include "flint/integer.hpp"
#include "flint/poly.hpp"

namespace quorvane {

// The i-th word-sized prime above 2^62, found once per thread.
ulong resultant_prime(size_t i);

// res(a, b) as FLINT defines it (0 when either is zero), solved one
// word-sized prime at a time, with a budget poll between primes,
// and recombined by the Chinese remainder theorem up to Hadamard's bound.
Fmpz integer_resultant(const FmpzPoly& a, const FmpzPoly& b);

}  // namespace quorvane
