/*
 * Power, inverse, primality and big-integer residue for one-word moduli; the primality test is
 * built on pow_mod and mul_mod.
 */
#include "modular/word_arith.hpp"

#include "base/internal_error.hpp"

namespace quorvane {

uint64_t pow_mod(uint64_t b, uint64_t e, uint64_t p) {
  // The reduction matters for p = 1, where even b^0 must be 0.
  uint64_t result = 1 % p;
  b %= p;
  for (; e; e >>= 1) {
    if (e & 1) result = mul_mod(result, b, p);
    b = mul_mod(b, b, p);
  }
  return result;
}

uint64_t inv_mod(uint64_t a, uint64_t p) {
  __int128 r0 = p, r1 = a % p, s0 = 0, s1 = 1;
  // Each step keeps s1·a ≡ r1 modulo p, so s0 is the inverse when r0 reaches 1. For a = 3, p = 7
  // it ends at −2, which the last line lifts to 5.
  while (r1 != 0) {
    const __int128 quotient = r0 / r1;
    const __int128 r2 = r0 - quotient * r1, s2 = s0 - quotient * s1;
    r0 = r1, r1 = r2, s0 = s1, s1 = s2;
  }
  const __int128 m = p;
  return uint64_t(((s0 % m) + m) % m);
}

bool is_prime_u64(uint64_t n) {
  if (n <= 7) return n == 2 || n == 3 || n == 5 || n == 7;
  if (n % 5 == 0 || n % 2 == 0 || n % 3 == 0) return false;
  uint64_t d = n - 1;
  unsigned s = 0;
  while ((d & 1) == 0) d >>= 1, ++s;
  static constexpr uint64_t kSmall[] = {2, 3, 5, 7};
  static constexpr uint64_t kFull[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  // 3215031751 is the smallest composite that passes for 2, 3, 5 and 7 together.
  const bool small = n < 3215031751ull;
  const uint64_t* bases = small ? kSmall : kFull;
  const size_t count = small ? 4 : 12;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t a = bases[i];
    if (a >= n) continue;
    uint64_t x = pow_mod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool passed = false;
    for (unsigned r = 1; r < s && !passed; ++r) {
      x = mul_mod(x, x, n);
      passed = x == n - 1;
    }
    if (!passed) return false;
  }
  return true;
}

uint64_t integer_mod_u64(const mpz_class& x, uint64_t m) {
  if (m == 0) fatal("division by zero");
  mpz_class r;
  // Floor division keeps the remainder nonnegative: −3 modulo 5 gives 2.
  mpz_fdiv_r(r.get_mpz_t(), x.get_mpz_t(), mpz_class(ulong(m)).get_mpz_t());
  return r.get_ui();
}

}  // namespace quorvane
