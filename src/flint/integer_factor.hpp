#pragma once
// Factorisation of integers by FLINT, safe to call from any thread and in any
// working directory: every multi-word factorisation may reach FLINT's
// quadratic sieve, which writes a scratch file, so it runs in a private
// directory (flint/private_directory.hpp).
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

// n must be nonzero. Absent only when n exceeds one word and no private
// directory can be made.
std::optional<IntegerFactors> factor_integer_safely(const mpz_class& n);

// The prime factors of n below 2^bits (FLINT's trial division, Pollard rho and
// ECM, which may still end in the sieve). When `complete` is false the last
// factor is the cofactor left unsplit. Absent as above, for every n.
struct SmoothFactors {
  IntegerFactors factors;
  bool complete = false;
};
std::optional<SmoothFactors> factor_integer_smooth_safely(const mpz_class& n, int64_t bits);

}  // namespace quorvane
