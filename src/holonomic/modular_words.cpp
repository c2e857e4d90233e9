/*
 * Provides the 64-bit modular arithmetic and primality test behind the recurrence code, and turns
 * its errors into text and codes. Products go through 128-bit intermediates in mul_mod, on which
 * powering and the primality test are built. Error texts and codes are looked up by the numeric
 * value of Kind, so the tables must keep the order of that enum.
 */
#include "holonomic/modular.hpp"

#include "errors/analysis_codes.hpp"

namespace quorvane::holonomic {

namespace {

constexpr const char* kPrefixes[] = {
    "holonomic: unsupported modulus: ",
    "holonomic: not determined p-adically: ",
    "holonomic: work limit exceeded: ",
    "holonomic: invalid input: ",
};

// Strong probable-prime test for odd n > 1, writing n - 1 = 2^s * d with d odd. For n = 13, a = 2:
// d = 3, s = 2, 2^3 = 8, and squaring gives 64 mod 13 = 12 = n - 1, so it passes.
bool miller_rabin(uint64_t n, uint64_t a) {
  if (a % n == 0) return true;
  uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  uint64_t x = pow_mod_u64(a % n, d, n);
  if (x == 1 || x == n - 1) return true;
  for (int r = 1; r < s; ++r) {
    x = mul_mod(x, x, n);
    if (x == n - 1) return true;
  }
  return false;
}

}  // namespace

std::string ModularHolonomicError::display() const { return kPrefixes[size_t(kind)] + message; }

std::string ModularHolonomicError::code() const { return std::string(errors::kModularHolonomicRows[size_t(kind)].code); }

errors::CodedError ModularHolonomicError::coded() const {
  return errors::coded(errors::kModularHolonomicErrors, size_t(kind), {message});
}

uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m) { return uint64_t((unsigned __int128)a * b % m); }

uint64_t pow_mod_u64(uint64_t base, uint64_t e, uint64_t m) {
  // 1 % m makes the result 0 when m is 1.
  uint64_t r = 1 % m, b = base % m;
  while (e) {
    if (e & 1) r = mul_mod(r, b, m);
    b = mul_mod(b, b, m);
    e >>= 1;
  }
  return r;
}

bool inverse_mod_u64(uint64_t x, uint64_t m, uint64_t& out) {
  // Extended Euclid keeping r = s * x mod m for both pairs. For x = 3, m = 7 it ends with r0 = 1,
  // s0 = -2, which is lifted to 5.
  __int128 r0 = m, r1 = x % m, s0 = 0, s1 = 1;
  while (r1 != 0) {
    const __int128 q = r0 / r1;
    __int128 t = r0 - q * r1;
    r0 = r1;
    r1 = t;
    t = s0 - q * s1;
    s0 = s1;
    s1 = t;
  }
  if (r0 != 1) return false;
  s0 %= __int128(m);
  if (s0 < 0) s0 += m;
  out = uint64_t(s0);
  return true;
}

uint64_t residue_u64(const mpz_class& x, uint64_t m) {
  static_assert(sizeof(unsigned long) == sizeof(uint64_t));
  // Floor division gives a nonnegative residue for negative x: -1 mod 7 is 6.
  return mpz_fdiv_ui(x.get_mpz_t(), m);
}

bool is_prime_u64(uint64_t p) {
  if (p < 2) return false;
  if (p == 2 || p == 3 || p == 5 || p == 7) return true;
  if (p % 5 == 0 || p % 2 == 0 || p % 3 == 0) return false;
  static constexpr uint64_t kSmall[] = {2, 3, 5, 7};
  static constexpr uint64_t kLarge[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  // Bases 2, 3, 5 and 7 decide primality below this bound; the twelve primes up to 37 decide it
  // for all 64-bit values.
  if (p < 3215031751ULL) {
    for (uint64_t a : kSmall)
      if (a < p && !miller_rabin(p, a)) return false;
    return true;
  }
  for (uint64_t a : kLarge)
    if (a < p && !miller_rabin(p, a)) return false;
  return true;
}

bool prime_power_within_ceiling(uint64_t p, uint32_t k, uint64_t& out) {
  unsigned __int128 acc = 1;
  constexpr unsigned __int128 kCeiling = (unsigned __int128)1 << 62;
  for (uint32_t i = 0; i < k; ++i) {
    acc *= p;
    // Stopping at the ceiling keeps acc below 2^126 before the next check. out is left untouched
    // on failure.
    if (acc > kCeiling) return false;
  }
  out = uint64_t(acc);
  return true;
}

}  // namespace quorvane::holonomic
