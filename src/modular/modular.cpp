/*
 * Carries integer polynomials to images modulo word primes and back. Reduction makes the images,
 * the prime search and the coefficient bound help a caller choose the moduli and how many are
 * needed, and Chinese remaindering joins the images one coefficient at a time. Because the lifted
 * values are centred on zero, the product of the primes must exceed twice the largest coefficient
 * expected. Rational reconstruction stands apart and works on a single residue. Failures are
 * returned as values, and the lifting checks its moduli before it inverts anything.
 */
#include "modular/modular.hpp"

#include <algorithm>
#include <set>

#include "errors/polynomial_codes.hpp"
#include "modular/word_arith.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

errors::CodedError ModularErrorKind::coded() const {
  if (variant == InvalidModulus || variant == MismatchedModulus || variant == DegreeTooLarge)
    return errors::coded(errors::kModularErrors, variant, {std::to_string(value)});
  return errors::coded(errors::kModularErrors, variant);
}

std::string ModularErrorKind::message() const { return coded().message; }

uint64_t MultiPolyFp::total_degree() const {
  uint64_t best = 0;
  for (const auto& [e, c] : terms) {
    uint64_t sum = 0;
    for (uint32_t x : e) sum += x;
    best = std::max(best, sum);
  }
  return best;
}

// Variables are shown by position, not by name, and a coefficient of 1 is written out: exponents
// [0, 2] with coefficient 1 modulo 7 give "1*x1^2 (mod 7)".
std::string MultiPolyFp::fmt() const {
  const std::string tail = " (mod " + std::to_string(modulus) + ")";
  if (terms.empty()) return "0" + tail;
  std::string out;
  for (const auto& [e, c] : terms) {
    if (!out.empty()) out += " + ";
    out += std::to_string(c);
    for (size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      out += "*x" + std::to_string(i);
      if (e[i] != 1) out += "^" + std::to_string(e[i]);
    }
  }
  return out + tail;
}

std::expected<MultiPolyFp, ModularErrorKind> modular_reduce(const MultiPoly& poly, uint64_t p) {
  if (!is_prime_u64(p)) return std::unexpected(ModularErrorKind{ModularErrorKind::InvalidModulus, p});
  MultiPolyFp out{poly.vars, p, {}};
  // Terms whose coefficient p divides are dropped, which keeps stored residues nonzero: 6x + 5
  // modulo 3 keeps just the constant 2. Both maps share one order, so each insertion belongs at
  // the end.
  for (const auto& [e, c] : poly.terms())
    if (uint64_t r = integer_mod_u64(c, p)) out.terms.emplace_hint(out.terms.end(), e, r);
  return out;
}

std::expected<mpz_class, ModularErrorKind> modular_mignotte_bound(const MultiPoly& poly) {
  if (poly.is_zero()) return mpz_class(1);
  uint64_t degree = 0;
  mpz_class sum = 0;
  for (const auto& [e, c] : poly.terms()) {
    uint64_t d = 0;
    for (uint32_t x : e) d += x;
    degree = std::max(degree, d);
    sum += abs(c);
  }
  // Checked before the shift, whose result takes at least this many bits.
  if (degree > kMaxPowerBits) return std::unexpected(ModularErrorKind{ModularErrorKind::DegreeTooLarge, degree});
  mpz_class bound;
  // For 3x² - 2x the degree is 2 and the sum 5, so the bound is 5 · 2² = 20.
  mpz_mul_2exp(bound.get_mpz_t(), sum.get_mpz_t(), degree);
  return bound;
}

std::expected<uint64_t, ModularErrorKind> select_lucky_prime(const mpz_class& avoid,
                                                             const std::vector<uint64_t>& used) {
  for (uint64_t i = 2; i <= 1'000'000; ++i) {
    if (!is_prime_u64(i) || std::find(used.begin(), used.end(), i) != used.end()) continue;
    // Zero is tested first because every prime divides it and none would pass. With avoid = 6 and
    // 5 already used, the result is 7.
    if (avoid == 0 || integer_mod_u64(avoid, i) != 0) return i;
  }
  return std::unexpected(ModularErrorKind{ModularErrorKind::NoLuckyPrime, 0});
}

std::expected<MultiPoly, ModularErrorKind> modular_lift_crt(
    const std::vector<std::pair<MultiPolyFp, uint64_t>>& pairs) {
  if (pairs.empty()) return std::unexpected(ModularErrorKind{ModularErrorKind::NoImages, 0});
  const std::vector<ExprId>& vars = pairs.front().first.vars;
  // Exponents are keyed by position, so images over other variables, or the same ones reordered,
  // cannot be merged.
  for (const auto& [image, m] : pairs)
    if (image.vars != vars) return std::unexpected(ModularErrorKind{ModularErrorKind::IncompatibleImages, 0});
  // A composite, zero, repeated or mismatched modulus would make the lifting
  // divide by zero or silently ignore an image.
  std::set<uint64_t> seen;
  for (const auto& [image, m] : pairs) {
    if (!is_prime_u64(m)) return std::unexpected(ModularErrorKind{ModularErrorKind::InvalidModulus, m});
    if (m != image.modulus || !seen.insert(m).second)
      return std::unexpected(ModularErrorKind{ModularErrorKind::MismatchedModulus, m});
  }
  // The union is needed because a coefficient divisible by one prime is missing from that image;
  // below, a missing term counts as residue 0.
  std::set<ExpVec> keys;
  for (const auto& [image, m] : pairs)
    for (const auto& [e, c] : image.terms) keys.insert(e);
  MultiPoly out;
  out.vars = vars;
  for (const ExpVec& e : keys) {
    mpz_class x, modulus;
    bool first = true;
    for (const auto& [image, m] : pairs) {
      auto it = image.terms.find(e);
      const uint64_t v = it == image.terms.end() ? 0 : it->second;
      if (first) {
        x = ulong(v);
        modulus = ulong(m);
        first = false;
        continue;
      }
      // Mixed-radix step: x keeps its residues for the earlier primes and gains the one for m.
      // From 2 mod 3 and 3 mod 5: d = 1, the inverse of 3 is 2, t = 2, x = 2 + 3·2 = 8. The
      // inverse exists because the primes are distinct.
      const uint64_t d = sub_mod(v % m, integer_mod_u64(x, m), m);
      const uint64_t t = mul_mod(d, inv_mod(integer_mod_u64(modulus, m), m), m);
      x += modulus * ulong(t);
      modulus *= ulong(m);
    }
    // Moves x from [0, modulus) to the symmetric range, which is how negative coefficients return:
    // with modulus 15, half is 7 and 8 becomes -7.
    mpz_class half = modulus / 2;
    mpz_class c = x <= half ? x : mpz_class(x - modulus);
    if (c != 0) out.mutable_terms().emplace_hint(out.mutable_terms().end(), e, std::move(c));
  }
  return out;
}

std::optional<std::pair<mpz_class, mpz_class>> modular_rational_reconstruction(const mpz_class& n,
                                                                               const mpz_class& m) {
  if (m < 2) return std::nullopt;
  mpz_class r;
  // Floor division brings a negative n into [0, m) too.
  mpz_fdiv_r(r.get_mpz_t(), n.get_mpz_t(), m.get_mpz_t());
  if (r == 0) return std::pair<mpz_class, mpz_class>(0, 1);
  mpz_class bound;
  mpz_sqrt(bound.get_mpz_t(), mpz_class(m / 2).get_mpz_t());
  mpz_class r0 = m, r1 = r, t0 = 0, t1 = 1;
  // Euclid on m and n, keeping r ≡ t·n (mod m) in each pair and stopping at the first remainder
  // within the bound. For n = 33, m = 101 the bound is 7; one step gives r = 2, t = -3, returned
  // as -2/3.
  while (r1 > bound) {
    mpz_class quotient = r0 / r1;
    mpz_class r2 = r0 - quotient * r1, t2 = t0 - quotient * t1;
    r0 = std::move(r1), r1 = std::move(r2), t0 = std::move(t1), t1 = std::move(t2);
  }
  // The remainder can reach 0 when n and m share a factor, as with n = 50, m = 100; that is no
  // answer for a nonzero n.
  if (r1 == 0 || t1 == 0 || abs(t1) > bound || abs(r1) > bound) return std::nullopt;
  if (t1 > 0) return std::pair<mpz_class, mpz_class>(r1, t1);
  return std::pair<mpz_class, mpz_class>(-r1, -t1);
}

}  // namespace quorvane
