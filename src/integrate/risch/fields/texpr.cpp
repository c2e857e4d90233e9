/*
 * Computes with fractions of polynomials in θ whose coefficients are themselves fractions in Q(x),
 * by running the generic polynomial kit over kQx. Arithmetic results pass through make, which
 * cancels common factors and makes the denominator monic in θ. The derivative of θ plays no part
 * here, so the same code serves Exp and Log levels. The last two functions turn lists of exponents
 * into scaled monomial terms.
 */
#include "integrate/risch/fields/texpr.hpp"

#include <utility>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "integrate/risch/fields/diff_field.hpp"

namespace quorvane {

namespace {
const QxField kQx;
}

TPoly tpoly_add(const TPoly& a, const TPoly& b) { return fpoly_add(kQx, a, b); }

TPoly tpoly_mul(const TPoly& a, const TPoly& b) { return fpoly_mul(kQx, a, b); }
TPoly tpoly_scale(const TPoly& p, const RatFn& c) { return fpoly_scale(kQx, p, c); }
// The remainder is dropped; make divides only by a common divisor, where it is zero.
TPoly tpoly_quo(const TPoly& a, const TPoly& b) { return fpoly_divrem(kQx, a, b).first; }
TPoly tpoly_gcd(const TPoly& a, const TPoly& b) { return fpoly_gcd_monic(kQx, a, b); }

TExpr TExpr::make(TPoly num, TPoly den) {
  fpoly_trim(kQx, num);
  fpoly_trim(kQx, den);
  if (den.empty()) fatal("TExpr: zero denominator");
  if (num.empty()) return {};
  budget_poll();
  // A denominator or numerator free of θ shares no factor of positive degree.
  const bool coprime = den.size() == 1 || num.size() == 1;
  // In the coprime case g is a placeholder: the next line then moves num and den through
  // undivided.
  const TPoly g = coprime ? TPoly{RatFn::from_int(1)} : tpoly_gcd(num, den);
  TPoly n1 = coprime ? std::move(num) : tpoly_quo(num, g), d1 = coprime ? std::move(den) : tpoly_quo(den, g);
  // The leading coefficient may depend on x: θ/(x·θ + 1) becomes ((1/x)·θ)/(θ + 1/x).
  const auto l = RatFn::inv(d1.back());
  if (!l) fatal("nonzero ℚ(x) leading coeff is invertible");
  return {tpoly_scale(n1, *l), tpoly_scale(d1, *l)};
}

// A zero r is trimmed away in make and gives the canonical zero.
TExpr TExpr::from_ratfn(RatFn r) { return make({std::move(r)}, {RatFn::from_int(1)}); }

TExpr TExpr::theta() { return make({RatFn{}, RatFn::from_int(1)}, {RatFn::from_int(1)}); }

TExpr TExpr::add(const TExpr& a, const TExpr& b) {
  return make(tpoly_add(tpoly_mul(a.num, b.den), tpoly_mul(b.num, a.den)), tpoly_mul(a.den, b.den));
}

TExpr TExpr::mul(const TExpr& a, const TExpr& b) { return make(tpoly_mul(a.num, b.num), tpoly_mul(a.den, b.den)); }

TExpr TExpr::neg(const TExpr& a) { return make(tpoly_scale(a.num, RatFn::from_int(-1)), a.den); }

std::optional<TExpr> TExpr::powi(const TExpr& a, int64_t n) {
  // The range test comes before n is negated, so the smallest int64_t never reaches the negation.
  if (n < -kMaxTowerPower || n > kMaxTowerPower) return std::nullopt;
  if (n == 0) return from_ratfn(RatFn::from_int(1));
  if (n < 0 && a.is_zero()) return std::nullopt;
  // Binary powering of the reciprocal for negative n.
  TExpr base = n < 0 ? make(a.den, a.num) : a;
  uint64_t e = uint64_t(n < 0 ? -n : n);
  TExpr acc = from_ratfn(RatFn::from_int(1));
  while (e > 0) {
    budget_poll();
    // For n = 5 acc takes a, base grows to a² and then a⁴, and acc ends as a·a⁴.
    if (e & 1) acc = mul(acc, base);
    e >>= 1;
    // Skipped after the last bit, since that square would cost a gcd and go unused.
    if (e > 0) base = mul(base, base);
  }
  return acc;
}

// Builds c·x^b·θ^a by setting only the last entry of each list: a = 2, b = 1, c = 3 gives [0, 0,
// 3x], that is 3x·θ². With c = 0 trimming leaves zero.
TExpr TExpr::monomial(uint32_t a, uint32_t b, const mpq_class& c) {
  QPoly xp(size_t(b) + 1);
  xp.back() = c;
  TPoly num(size_t(a) + 1);
  num.back() = RatFn::from_poly(xp);
  return make(std::move(num), {RatFn::from_int(1)});
}

std::vector<TExpr> tower_monomial_terms(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, const mpq_class& c,
                                        const TExpr& r) {
  std::vector<TExpr> out;
  out.reserve(pairs.size());
  // The results keep the order of pairs, duplicates included.
  for (const auto& [a, b] : pairs) out.push_back(TExpr::mul(TExpr::monomial(a, b, c), r));
  return out;
}

}  // namespace quorvane

namespace quorvane {

// Each slot triple gives a vector of length n that is zero except at its slot: n = 3 and slot 1
// give [0, c·x^b·θ^a·r, 0].
std::vector<std::vector<TExpr>> tower_monomial_unit_vectors(const std::vector<UnitSlot>& triples, const mpq_class& c,
                                                            const TExpr& r, size_t n) {
  std::vector<std::vector<TExpr>> out;
  out.reserve(triples.size());
  for (const UnitSlot& t : triples) {
    // Checked before the write below, which would otherwise run past the end of v.
    if (t.slot >= n) fatal("tower_monomial_unit_vectors: slot beyond the vector");
    std::vector<TExpr> v(n);
    v[t.slot] = TExpr::mul(TExpr::monomial(t.a, t.b, c), r);
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace quorvane
