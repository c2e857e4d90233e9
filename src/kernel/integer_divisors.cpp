#include "kernel/integer_divisors.hpp"

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

#include <algorithm>

#include "flint/integer.hpp"

namespace quorvane {

namespace {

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

}  // namespace

std::vector<mpz_class> integer_divisors(const mpz_class& n) {
  const mpz_class N = abs(n);
  if (N <= 1) return {mpz_class(1)};
  FmpzFactor factors;
  Fmpz value = fmpz_from_integer(N);
  fmpz_factor(factors.get(), value.get());
  std::vector<mpz_class> all{1};
  for (slong i = 0; i < factors.get()->num; ++i) {
    const mpz_class prime = integer_from_fmpz(factors.get()->p + i);
    const ulong exponent = factors.get()->exp[i];
    const size_t count = all.size();
    mpz_class power = 1;
    for (ulong e = 1; e <= exponent; ++e) {
      power *= prime;
      for (size_t k = 0; k < count; ++k) all.push_back(all[k] * power);
    }
  }
  // The small member of each pair, ascending, then its cofactor.
  std::vector<mpz_class> small;
  for (mpz_class& d : all)
    if (d * d <= N) small.push_back(std::move(d));
  std::sort(small.begin(), small.end());
  std::vector<mpz_class> out;
  out.reserve(2 * small.size());
  for (const mpz_class& d : small) {
    mpz_class co = N / d;
    out.push_back(d);
    if (co != d) out.push_back(std::move(co));
  }
  return out;
}

}  // namespace quorvane
