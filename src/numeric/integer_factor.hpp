#pragma once
// Factorisation of integers by FLINT, safe to call from any thread and in any
// working directory. FLINT 2.9's quadratic sieve keeps its relations in a file
// named "siqs.dat" in the current directory: two sieves at once would share
// it, and a read-only directory ends the process. So every multi-word
// factorisation runs, one at a time, on a helper thread that has a working
// directory of its own (a fresh private temporary directory).
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "numeric/nt_error.hpp"

namespace quorvane {

struct IntegerFactors {
  int sign = 1;  // -1 for a negative input
  std::vector<std::pair<mpz_class, uint64_t>> factors;  // distinct primes of |n|, FLINT's order
};

// n must be nonzero. Fails (SearchCap) only when no private directory can be
// made and the sieve-free methods do not finish the factorisation.
std::expected<IntegerFactors, NumberTheoryErrorKind> factor_integer(const mpz_class& n);

}  // namespace quorvane
