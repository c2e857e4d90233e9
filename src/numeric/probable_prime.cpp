#include "numeric/probable_prime.hpp"

#include "budget/budget.hpp"

namespace quorvane {

namespace {

// The product of the odd primes below 2^16: one gcd finds any of them in c.
const mpz_class& small_primes_product() {
  static const mpz_class product = [] {
    mpz_class p = 1;
    for (unsigned long k = 3; k < (1u << 16); k += 2)
      if (mpz_probab_prime_p(mpz_class(k).get_mpz_t(), 25)) p *= k;
    return p;
  }();
  return product;
}

// Exponent bits per window: r ← r^(2^k) by the library's modular power,
// then r ← r·2^w by a shift of fewer than 2^k bits.
constexpr size_t kWindowBits = 10;
// Windows between two readings of the clock: at 16 000 bits a few
// milliseconds of work.
constexpr size_t kWindowsPerPoll = 16;

}  // namespace

bool passes_prime_screen(const mpz_class& c) {
  mpz_class g = small_primes_product() % c;
  mpz_gcd(g.get_mpz_t(), c.get_mpz_t(), g.get_mpz_t());
  if (g != 1) return false;
  // 2^(c − 1) mod c, left to right over the exponent's bits in windows.
  const mpz_class e = c - 1;
  const size_t bits = mpz_sizeinbase(e.get_mpz_t(), 2);
  const size_t windows = (bits + kWindowBits - 1) / kWindowBits;
  const mpz_class step = mpz_class(1) << kWindowBits;
  mpz_class r = 1, w;
  for (size_t k = windows; k-- > 0;) {
    // Read the clock here: budget_poll reads it only every 256th time.
    if (k % kWindowsPerPoll == 0)
      if (auto spent = budget_spent()) throw BudgetExhausted(std::move(*spent));
    mpz_powm(r.get_mpz_t(), r.get_mpz_t(), step.get_mpz_t(), c.get_mpz_t());
    mpz_fdiv_q_2exp(w.get_mpz_t(), e.get_mpz_t(), k * kWindowBits);
    mpz_fdiv_r_2exp(w.get_mpz_t(), w.get_mpz_t(), kWindowBits);
    mpz_mul_2exp(r.get_mpz_t(), r.get_mpz_t(), w.get_ui());
    mpz_mod(r.get_mpz_t(), r.get_mpz_t(), c.get_mpz_t());
  }
  return r == 1;
}

}  // namespace quorvane
