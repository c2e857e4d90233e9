// binomial(a, b) mod p^k through the p-free parts of factorials: with
// N_j = floor(N / p^j), N! = p^v * prod_j (N_j!)_p exactly, and (N!)_p mod p^k
// is a product of full blocks of p - 1 units, evaluated as a polynomial.
#include <vector>

#include "budget/budget.hpp"
#include "holonomic/modular.hpp"

namespace quorvane::holonomic {

namespace {

using Err = ModularHolonomicError;
using K = ModularHolonomicError::Kind;

struct PFreeTable {
  std::vector<uint64_t> q;  // Q(x) = prod_{i=1}^{p-1} (p x + i) mod (x^k, M)
  // m is p^k; period_sign is the product of all units modulo m, which is 1 or -1.
  uint64_t p = 0, m = 0, period_sign = 0;
  uint32_t k = 0;
};

uint64_t eval_poly(const std::vector<uint64_t>& r, uint64_t t, uint64_t m) {
  uint64_t acc = 0;
  for (size_t i = r.size(); i-- > 0;) acc = uint64_t(((unsigned __int128)acc * t + r[i]) % m);
  return acc;
}

// Dropping x^k and above loses nothing here: in the polynomials multiplied, the coefficient of x^j
// is divisible by p^j, so those terms vanish mod p^k. Both inputs need at least k entries.
std::vector<uint64_t> mul_trunc(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, uint32_t k,
                                uint64_t m) {
  std::vector<uint64_t> out(k, 0);
  for (uint32_t i = 0; i < k; ++i) {
    if (a[i] == 0) continue;
    for (uint32_t j = 0; i + j < k; ++j) out[i + j] = (out[i + j] + mul_mod(a[i], b[j], m)) % m;
  }
  return out;
}

// Multiplies out prod (y + i) up to y^(k-1), then substitutes y = p x by scaling coefficient j
// with p^j. For p = 3, k = 2 the product 2 + 3y becomes 2 + 9x, which is 2 mod 9: indeed 1·2, 4·5
// and 7·8 are all 2 mod 9.
PFreeTable pfree_factorial_table(uint64_t p, uint32_t k, uint64_t m) {
  PFreeTable t{std::vector<uint64_t>(k, 0), p, m, 0, k};
  t.q[0] = 1 % m;
  for (uint64_t i = 1; i < p; ++i) {
    budget_poll();
    // Runs downwards because q[j] needs the old q[j - 1].
    for (uint32_t j = k; j-- > 0;) {
      uint64_t v = mul_mod(t.q[j], i, m);
      if (j > 0) v = (v + t.q[j - 1]) % m;
      t.q[j] = v;
    }
  }
  uint64_t pj = 1 % m;
  for (uint32_t j = 0; j < k; ++j) {
    t.q[j] = mul_mod(t.q[j], pj, m);
    pj = mul_mod(pj, p, m);
  }
  // Wilson's theorem for prime powers: the units multiply to -1, except modulo 2^k with k > 2,
  // where they give 1.
  t.period_sign = (p == 2 && k > 2) ? 1 % m : m - 1;
  return t;
}

// R(0)·R(1)···R(n-1) mod m. Writing t = u + p x, the product over u of R(u + p x) is again a
// polynomial in x with k coefficients, so the first h·p factors reduce to the same problem of size
// h = n / p. The recursion depth is thus logarithmic in n.
uint64_t block_product(const std::vector<uint64_t>& r, uint64_t n, uint64_t p, uint64_t m, uint32_t k) {
  if (n == 0) return 1 % m;
  // Ends the recursion; for n <= p, building p shifted polynomials would cost more than
  // multiplying the n values directly.
  if (n <= 64 || n <= p) {
    uint64_t acc = 1 % m;
    for (uint64_t t = 0; t < n; ++t) {
      budget_poll();
      acc = mul_mod(acc, eval_poly(r, t % m, m), m);
    }
    return acc;
  }
  const uint64_t h = n / p, s = n % p;
  // Pascal's rows 0..k-1 mod m for the Taylor shifts R(u + p x).
  std::vector<std::vector<uint64_t>> binom(k, std::vector<uint64_t>(k, 0));
  for (uint32_t i = 0; i < k; ++i) {
    binom[i][0] = 1 % m;
    for (uint32_t j = 1; j <= i; ++j) binom[i][j] = (binom[i - 1][j - 1] + (j < i ? binom[i - 1][j] : 0)) % m;
  }
  std::vector<uint64_t> acc(k, 0);
  acc[0] = 1 % m;
  for (uint64_t u = 0; u < p; ++u) {
    budget_poll();
    std::vector<uint64_t> shifted(k, 0);
    uint64_t pk = 1 % m;
    for (uint32_t K_ = 0; K_ < k; ++K_) {
      uint64_t c = 0, upow = 1 % m;
      // Coefficient of x^K_ in R(u + p x): the sum of r[I]·C(I, K_)·u^(I - K_), with the factor
      // p^K_ applied after the loop.
      for (uint32_t I = K_; I < k; ++I) {
        c = (c + mul_mod(mul_mod(r[I], binom[I][K_], m), upow, m)) % m;
        upow = mul_mod(upow, u % m, m);
      }
      shifted[K_] = mul_mod(c, pk, m);
      pk = mul_mod(pk, p, m);
    }
    acc = mul_trunc(acc, shifted, k, m);
  }
  uint64_t out = block_product(acc, h, p, m, k);
  // The s values of t from h·p to n - 1 that fill no complete group of p.
  for (uint64_t l = 0; l < s; ++l) out = mul_mod(out, eval_poly(r, (h * p + l) % m, m), m);
  return out;
}

// The product of the integers up to n that p does not divide, mod m. It splits into e full
// periods, h blocks of p - 1 units and c trailing units. For p = 3, m = 9, n = 14: e = 1, h = 1, c
// = 2, giving 2·4·5 = 4 mod 9, then times -1, which is 5.
uint64_t pfree_factorial(const PFreeTable& t, uint64_t n) {
  const uint64_t e = n / t.m, r = n % t.m, h = r / t.p, c = r % t.p;
  uint64_t f = block_product(t.q, h, t.p, t.m, t.k);
  for (uint64_t i = 1; i <= c; ++i) f = mul_mod(f, (t.p * h + i) % t.m, t.m);
  if (e % 2 == 1) f = mul_mod(f, t.period_sign, t.m);
  return f;
}

}  // namespace

std::expected<uint64_t, ModularHolonomicError> binomial_mod(uint64_t a, __int128 b, uint64_t p, uint32_t k) {
  if (k == 0)
    return std::unexpected(Err{K::UnsupportedModulus, "precision k must be at least 1; p^0 = 1 has one residue and says nothing"});
  if (!is_prime_u64(p))
    return std::unexpected(Err{K::UnsupportedModulus, std::to_string(p) + " is not prime; binomial_mod needs a prime power modulus"});
  uint64_t m = 0;
  if (!prime_power_within_ceiling(p, k, m))
    return std::unexpected(Err{K::UnsupportedModulus, std::to_string(p) + "^" + std::to_string(k) +
                                                          " does not fit the machine-word backend, whose ceiling is "
                                                          "2^62; reduce k, or use a smaller prime"});
  if (b < 0 || b > __int128(a)) return 0;
  // The range check above makes this cast lossless and the subtraction free of wraparound.
  const uint64_t bb = uint64_t(b), mm = a - bb;
  uint64_t carries = 0, digits = 1;
  if (a >= p) {
    // Legendre's formula: the sum is the exponent of p in the binomial, and once it reaches k the
    // residue is 0. q is 128 bits wide so that it can step past a without wrapping.
    for (unsigned __int128 q = p; q <= a; q *= p) {
      const uint64_t qq = uint64_t(q);
      carries += a / qq - bb / qq - mm / qq;
      if (carries >= k) return 0;
    }
    digits = 0;
    for (uint64_t x = a; x > 0; x /= p) ++digits;
  }
  // Checked before the table is built, since that loop alone takes p·k steps. With a < p and p =
  // 1000000007, k = 1 costs 2000000014 and passes, while k = 2 costs 10000000070 and is refused.
  const unsigned __int128 cost = (unsigned __int128)p * k * ((unsigned __int128)k * k + digits);
  if (cost > ((unsigned __int128)1 << 31)) {
    std::string text;
    for (unsigned __int128 c = cost; c > 0; c /= 10) text.insert(text.begin(), char('0' + int(c % 10)));
    return std::unexpected(Err{K::WorkLimit, "binomial(" + std::to_string(a) + ", " + std::to_string(bb) + ") mod " +
                                                 std::to_string(p) + "^" + std::to_string(k) + " needs about " + text +
                                                 " unit operations, past the budget of 2147483648; the cost is "
                                                 "O(p·k³), so lower k or p"});
  }
  const PFreeTable table = pfree_factorial_table(p, k, m);
  uint64_t num = 1 % m, den = 1 % m;
  // One level per base-p digit of a. bj and mj never exceed aj, so they have reached 0 when the
  // loop stops, and that last pass multiplies by 1.
  for (uint64_t aj = a, bj = bb, mj = mm;; aj /= p, bj /= p, mj /= p) {
    num = mul_mod(num, pfree_factorial(table, aj), m);
    den = mul_mod(den, mul_mod(pfree_factorial(table, bj), pfree_factorial(table, mj), m), m);
    if (aj == 0) break;
  }
  uint64_t inv = 0;
  if (!inverse_mod_u64(den, m, inv))
    return std::unexpected(Err{K::NotDetermined, "the p-free part of a factorial came out non-invertible mod " +
                                                     std::to_string(p) + "^" + std::to_string(k) +
                                                     "; this is an internal invariant violation, please report binomial(" +
                                                     std::to_string(a) + ", " + std::to_string(bb) + ") mod " +
                                                     std::to_string(p) + "^" + std::to_string(k)});
  // Puts back the power of p left out of num and den. For binomial(4, 2) mod 9: carries = 1, num =
  // 8, den = 4 with inverse 7, so 3·8·7 = 168, which is 6 mod 9.
  return mul_mod(mul_mod(pow_mod_u64(p, carries, m), num, m), inv, m);
}

}  // namespace quorvane::holonomic
