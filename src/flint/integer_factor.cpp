#include "flint/integer_factor.hpp"

#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

#include "flint/integer.hpp"
#include "flint/private_directory.hpp"

namespace quorvane {

namespace {

IntegerFactors from_flint(FmpzFactor& f) {
  IntegerFactors out;
  out.sign = f.get()->sign < 0 ? -1 : 1;
  for (slong j = 0; j < f.get()->num; ++j)
    out.factors.emplace_back(integer_from_fmpz(f.get()->p + j), uint64_t(f.get()->exp[j]));
  return out;
}

// FLINT's factorisation of n on the calling thread, returned as GMP integers, so
// that no FLINT value crosses between threads.
IntegerFactors factor_here(const mpz_class& n) {
  const Fmpz fn = fmpz_from_integer(n);
  FmpzFactor f;
  fmpz_factor(f.get(), fn.get());
  return from_flint(f);
}

}  // namespace

std::optional<IntegerFactors> factor_integer_safely(const mpz_class& n) {
  if (mpz_fits_ulong_p(mpz_class(abs(n)).get_mpz_t())) return factor_here(n);  // one word: no sieve, no file
  IntegerFactors out;
  // Every FLINT method past one word may end in the sieve: without a private
  // directory there is no safe way to finish.
  if (!run_in_private_directory([&] { out = factor_here(n); })) return std::nullopt;
  return out;
}

std::optional<SmoothFactors> factor_integer_smooth_safely(const mpz_class& n, int64_t bits) {
  SmoothFactors out;
  const auto job = [&] {
    const Fmpz fn = fmpz_from_integer(n);
    FmpzFactor f;
    out.complete = fmpz_factor_smooth(f.get(), fn.get(), slong(bits), 0) != 0;
    out.factors = from_flint(f);
  };
  if (!run_in_private_directory(job)) return std::nullopt;
  return out;
}

}  // namespace quorvane
