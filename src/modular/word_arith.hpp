#pragma once
// Arithmetic on one machine word modulo p: products are formed exactly in
// 128 bits before they are reduced, and primality of any 64-bit number is
// decided by Miller–Rabin with a fixed, deterministic set of bases.
#include <gmpxx.h>

#include <cstdint>

namespace quorvane {

inline uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t p) {
  // Below 2^32 the product fits one word, and a word division is far cheaper.
  if (p <= UINT32_MAX) return a * b % p;
  return uint64_t((unsigned __int128)a * b % p);
}
inline uint64_t add_mod(uint64_t a, uint64_t b, uint64_t p) {
  const uint64_t s = a + b;
  return (s < a || s >= p) ? s - p : s;
}
inline uint64_t sub_mod(uint64_t a, uint64_t b, uint64_t p) { return a >= b ? a - b : a + (p - b); }

// b^e mod p, b reduced first; e = 0 gives 1 (mod p).
uint64_t pow_mod(uint64_t b, uint64_t e, uint64_t p);
// The inverse of a modulo p for a not divisible by p (extended Euclid on 128-bit integers).
uint64_t inv_mod(uint64_t a, uint64_t p);

bool is_prime_u64(uint64_t n);

// The residue of x in [0, m - 1]; m must be nonzero (InternalError otherwise).
uint64_t integer_mod_u64(const mpz_class& x, uint64_t m);

}  // namespace quorvane
