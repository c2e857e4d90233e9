#include "numeric/discrete_log.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "numeric/integer_factor.hpp"

namespace quorvane {

namespace {

using Failure = std::unexpected<NumberTheoryErrorKind>;

const NumberTheoryErrorKind& cap_error() {
  static const NumberTheoryErrorKind e = NumberTheoryErrorKind::cap(
      "discrete logarithm needs every prime factor of the order of the base below 2^48");
  return e;
}

mpz_class powm(const mpz_class& b, const mpz_class& e, const mpz_class& p) {
  mpz_class r;
  mpz_powm(r.get_mpz_t(), b.get_mpz_t(), e.get_mpz_t(), p.get_mpz_t());
  return r;
}

uint64_t low_word(const mpz_class& x) { return mpz_size(x.get_mpz_t()) ? mpz_getlimbn(x.get_mpz_t(), 0) : 0; }

// Prime-power factors of n = p - 1 and the part of n they leave unsplit (1
// when none). Small orders are factored fully; large ones up to 2^48.
struct OrderFactors {
  std::vector<std::pair<mpz_class, uint64_t>> known;
  mpz_class unsplit = 1;
};

std::expected<OrderFactors, NumberTheoryErrorKind> factor_order(const mpz_class& n) {
  OrderFactors out;
  if (mpz_sizeinbase(n.get_mpz_t(), 2) <= 128) {
    auto f = factor_integer(n);
    if (!f) return Failure(f.error());
    out.known = std::move(f->factors);
    return out;
  }
  // One FLINT call whose effort is bounded by the prime size (a fraction of a
  // second at 432 bits); the budget is asked before and after it.
  if (auto stop = budget_tick(); !stop) throw BudgetExhausted(std::move(stop.error()));
  // Trial division, Pollard rho and ECM up to the cap; a small cofactor may
  // still go to the sieve, hence the private directory.
  auto f = factor_integer_smooth_safely(n, kMaxLogPrimeBits);
  if (!f) return Failure(private_directory_error());
  if (auto stop = budget_tick(); !stop) throw BudgetExhausted(std::move(stop.error()));
  auto& found = f->factors.factors;
  for (size_t j = 0; j < found.size(); ++j) {
    if (!f->complete && j + 1 == found.size())
      out.unsplit = std::move(found[j].first);
    else
      out.known.push_back(std::move(found[j]));
  }
  if (out.unsplit != 1 && mpz_probab_prime_p(out.unsplit.get_mpz_t(), 30) != 0 &&
      mpz_sizeinbase(out.unsplit.get_mpz_t(), 2) <= kMaxLogPrimeBits) {
    out.known.emplace_back(out.unsplit, 1);
    out.unsplit = 1;
  }
  return out;
}

// The x in [0, q) with g^x = h for g of prime order q, absent when h is not a power of g.
std::expected<std::optional<mpz_class>, NumberTheoryErrorKind> bsgs(const mpz_class& g, const mpz_class& h,
                                                                   const mpz_class& q, const mpz_class& p) {
  if (h == 1) return mpz_class(0);
  if (mpz_sizeinbase(q.get_mpz_t(), 2) > kMaxLogPrimeBits) return Failure(cap_error());
  const uint64_t order = q.get_ui();
  const uint64_t m = std::min<uint64_t>(uint64_t(std::ceil(std::sqrt(double(order)))) + 1, kMaxBabySteps);
  std::vector<std::pair<uint64_t, uint64_t>> table;
  table.reserve(m);
  mpz_class x = 1;
  for (uint64_t j = 0; j < m; ++j) {
    budget_poll();
    table.emplace_back(low_word(x), j);
    x = x * g % p;
  }
  std::sort(table.begin(), table.end());
  // x is g^m now; giant steps multiply by its inverse.
  mpz_class factor;
  mpz_invert(factor.get_mpz_t(), x.get_mpz_t(), p.get_mpz_t());
  const uint64_t giants = order / m + 1;
  mpz_class gamma = h;
  for (uint64_t i = 0; i < giants; ++i) {
    budget_poll();
    const uint64_t key = low_word(gamma);
    auto it = std::lower_bound(table.begin(), table.end(), std::pair<uint64_t, uint64_t>{key, 0});
    for (; it != table.end() && it->first == key; ++it) {
      if (powm(g, mpz_class(ulong(it->second)), p) == gamma) {
        const mpz_class e = mpz_class(ulong(i)) * ulong(m) + ulong(it->second);
        return mpz_class(e % q);
      }
    }
    gamma = gamma * factor % p;
  }
  return std::optional<mpz_class>();
}

}  // namespace

std::expected<std::optional<mpz_class>, NumberTheoryErrorKind> discrete_log_prime(const mpz_class& residue,
                                                                                 const mpz_class& base,
                                                                                 const mpz_class& p) {
  const mpz_class n = p - 1;
  auto factors = factor_order(n);
  if (!factors) return Failure(factors.error());
  // The order of the base divides the split part when the base vanishes on the rest.
  mpz_class order = n;
  if (factors->unsplit != 1) {
    mpz_class g;
    for (mpz_gcd(g.get_mpz_t(), order.get_mpz_t(), factors->unsplit.get_mpz_t()); g != 1;
         mpz_gcd(g.get_mpz_t(), order.get_mpz_t(), factors->unsplit.get_mpz_t()))
      order /= g;
    if (powm(base, order, p) != 1) return Failure(cap_error());
  }
  for (const auto& [q, e] : factors->known)
    while (order % q == 0 && powm(base, order / q, p) == 1) order /= q;
  // Pohlig–Hellman: the logarithm modulo each prime power of the order, then CRT.
  mpz_class x = 0, modulus = 1;
  for (const auto& [q, e_unused] : factors->known) {
    uint64_t e = 0;
    mpz_class qe = 1;
    while (order % (qe * q) == 0) {
      qe *= q;
      ++e;
    }
    if (e == 0) continue;
    const mpz_class cofactor = order / qe;
    const mpz_class g = powm(base, cofactor, p), h = powm(residue, cofactor, p);
    const mpz_class gamma = powm(g, qe / q, p);
    mpz_class g_inv;
    mpz_invert(g_inv.get_mpz_t(), g.get_mpz_t(), p.get_mpz_t());
    mpz_class xq = 0, qk = 1;
    for (uint64_t k = 0; k < e; ++k) {
      const mpz_class hk = powm(powm(g_inv, xq, p) * h % p, qe / (qk * q), p);
      auto d = bsgs(gamma, hk, q, p);
      if (!d) return Failure(d.error());
      if (!*d) return std::optional<mpz_class>();
      xq += **d * qk;
      qk *= q;
    }
    // x ≡ xq (mod qe), combined with what is known modulo `modulus`.
    mpz_class inv;
    mpz_invert(inv.get_mpz_t(), mpz_class(modulus % qe).get_mpz_t(), qe.get_mpz_t());
    mpz_class t = (xq - x) % qe;
    if (t < 0) t += qe;
    t = t * inv % qe;
    x += modulus * t;
    modulus *= qe;
  }
  if (powm(base, x, p) != residue) return std::optional<mpz_class>();
  return std::optional<mpz_class>(x);
}

}  // namespace quorvane
