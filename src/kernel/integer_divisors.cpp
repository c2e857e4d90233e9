#include "kernel/integer_divisors.hpp"

#include <algorithm>

#include "flint/integer_factor.hpp"
#include "base/internal_error.hpp"

namespace quorvane {

std::vector<mpz_class> integer_divisors(const mpz_class& n) {
  const mpz_class N = abs(n);
  if (N <= 1) return {mpz_class(1)};
  // Through the safe path: FLINT's sieve would write its scratch file in the working directory.
  auto factors = factor_integer_safely(N);
  if (!factors) fatal("factorisation needs a private temporary directory for its sieve");
  std::vector<mpz_class> all{1};
  for (const auto& [prime, exponent] : factors->factors) {
    const size_t count = all.size();
    mpz_class power = 1;
    for (uint64_t e = 1; e <= exponent; ++e) {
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
