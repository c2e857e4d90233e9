#pragma once
// Factorisation of integers by FLINT, safe to call from any thread and in any
// working directory. FLINT 2.9's quadratic sieve keeps its relations in a file
// named "siqs.dat" in the current directory: two sieves at once would share
// it, and a read-only directory ends the process. So every multi-word
// factorisation runs, one at a time, on one long-lived helper thread whose
// working directory is its own, in a fresh private temporary directory.
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// Owns one FLINT factorisation.
class FmpzFactor {
 public:
  FmpzFactor() { fmpz_factor_init(f_); }
  ~FmpzFactor() { fmpz_factor_clear(f_); }
  FmpzFactor(const FmpzFactor&) = delete;
  FmpzFactor& operator=(const FmpzFactor&) = delete;
  fmpz_factor_struct* get() { return f_; }

 private:
  fmpz_factor_t f_;
};

struct IntegerFactors {
  int sign = 1;  // -1 for a negative input
  std::vector<std::pair<mpz_class, uint64_t>> factors;  // distinct primes of |n|, FLINT's order
};

// n must be nonzero. Absent only when no private directory can be made and
// the sieve-free methods do not finish the factorisation.
std::optional<IntegerFactors> factor_integer_safely(const mpz_class& n);

}  // namespace quorvane
