#include "qholonomic/support.hpp"

#include <algorithm>
#include <numeric>

#include "budget/budget.hpp"

namespace quorvane::qholonomic {

namespace {

const char* const kNoLarge = "no factor forces the summand to vanish for all large k, so its support in k was not established";
const char* const kNoNegative =
    "no factor forces the summand to vanish for all sufficiently negative k, so its support in k was not established";

enum class RegionKind { Never, Sometimes, Region };
struct Region {
  RegionKind kind = RegionKind::Never;
  std::vector<RationalForm> constraints;
};

mpq_class coeff_of(const RationalForm& f, int var) { return var == 0 ? f.n : f.k; }

RationalForm scaled(const RationalForm& f, const mpq_class& s) { return {f.n * s, f.k * s, f.c * s}; }
RationalForm sum(const RationalForm& a, const RationalForm& b) { return {a.n + b.n, a.k + b.k, a.c + b.c}; }

// t = u/d and the two constraints of the zero (or pole) region.
Region region(const LinearForm& u, int64_t d, const LinearForm& v, bool zero) {
  Region r;
  switch (step_divisibility(u, d)) {
    case StepClass::Never: return r;
    case StepClass::Sometimes: r.kind = RegionKind::Sometimes; return r;
    case StepClass::Always: break;
  }
  r.kind = RegionKind::Region;
  const mpq_class dd(d);
  const RationalForm t{mpq_class(u.n) / dd, mpq_class(u.k) / dd, mpq_class(u.c) / dd};
  const RationalForm vv{mpq_class(v.n), mpq_class(v.k), mpq_class(v.c)};
  const RationalForm one{0, 0, 1};
  if (zero) r.constraints = {t, sum(one, scaled(sum(vv, t), -1))};  // t <= 0, 1 - v - t <= 0
  else r.constraints = {sum(one, scaled(t, -1)), sum(vv, t)};        // 1 - t <= 0, v + t <= 0
  for (auto& c : r.constraints) {
    c.n.canonicalize();
    c.k.canonicalize();
    c.c.canonicalize();
  }
  return r;
}

// The factor at n + shift, or absent on overflow or a coefficient past 2^20.
std::optional<QPochFactor> shifted(const QPochFactor& f, int64_t shift) {
  QPochFactor g = f;
  int64_t a = 0, b = 0;
  if (__builtin_mul_overflow(shift, f.u.n, &a) || __builtin_add_overflow(f.u.c, a, &g.u.c)) return std::nullopt;
  if (__builtin_mul_overflow(shift, f.v.n, &b) || __builtin_add_overflow(f.v.c, b, &g.v.c)) return std::nullopt;
  for (int64_t x : {g.u.n, g.u.k, g.u.c, g.v.n, g.v.k, g.v.c})
    if (x > kMaxFormCoeff || x < -kMaxFormCoeff) return std::nullopt;
  return g;
}

// True when the region has no rational point with n >= n_min.
bool region_empty(std::vector<RationalForm> cs, int64_t n_min) {
  cs.push_back({-1, 0, mpq_class(n_min)});
  auto a = fm_eliminate(cs, 1);
  if (!a) return false;
  auto b = fm_eliminate(*a, 0);
  if (!b) return false;
  for (const RationalForm& f : *b)
    if (f.c > 0) return true;
  return false;
}

// Every integer point of `inner` with n >= n_min lies in `outer`. The forms
// are integer-valued at integer points, so leaving outer means some form >= 1.
bool contained(const std::vector<RationalForm>& inner, const std::vector<RationalForm>& outer, int64_t n_min) {
  for (const RationalForm& z : outer) {
    std::vector<RationalForm> cs = inner;
    cs.push_back({-z.n, -z.k, 1 - z.c});  // 1 - z <= 0
    if (!region_empty(cs, n_min)) return false;
  }
  return true;
}

bool prefactor_finite(const QFrac& r) {
  // The denominator must be a nonzero element of Q(q) times a single monomial
  // in q^n and q^k: q is transcendental, so only q^n and q^k can make it vanish.
  for (size_t i = 1; i < r.den.length(); ++i) {
    const Exp3 a = r.den.exps(0), b = r.den.exps(i);
    if (a[kVarX] != b[kVarX] || a[kVarK] != b[kVarK]) return false;
  }
  return true;
}

std::string factor_text(const QPochFactor& f) {
  auto s = [](int64_t x) { return std::to_string(x); };
  return "the factor (q^(" + s(f.u.n) + "n+" + s(f.u.k) + "k+" + s(f.u.c) + "); q^" + s(f.d) + ")_(" + s(f.v.n) +
         "n+" + s(f.v.k) + "k+" + s(f.v.c) + ")^" + s(f.e) +
         " may be infinite at an integer k, so the summand is not everywhere finite";
}

// One side (upper: large k) of the support from one factor's zero region.
void side(const std::vector<RationalForm>& cs, int64_t n_min, bool upper, SupportAnalysis& out) {
  std::vector<AffineBound> bounds;
  for (const RationalForm& f : cs) {
    if (f.k == 0) {
      if (f.n <= 0 && f.n * n_min + f.c <= 0) continue;
      return;
    }
    if ((upper && f.k > 0) || (!upper && f.k < 0)) return;
    AffineBound b{-f.n / f.k, -f.c / f.k};
    b.slope.canonicalize();
    b.intercept.canonicalize();
    bounds.push_back(b);
  }
  (upper ? out.large_k_established : out.negative_k_established) = true;
  if (bounds.empty()) return;
  AffineBound t = bounds[0];
  for (const AffineBound& b : bounds) {
    if (b.slope != t.slope) return;
    if (upper ? b.intercept > t.intercept : b.intercept < t.intercept) t = b;
  }
  AffineBound cand{t.slope, upper ? mpq_class(t.intercept - 1) : mpq_class(t.intercept + 1)};
  auto& held = upper ? out.upper : out.lower;
  if (!held) held = cand;
  else if (held->slope == cand.slope && (upper ? cand.intercept < held->intercept : cand.intercept > held->intercept))
    held = cand;
}

}  // namespace

StepClass step_divisibility(const LinearForm& u, int64_t d) {
  if (d == 0) return StepClass::Never;
  if (u.n % d == 0 && u.k % d == 0 && u.c % d == 0) return StepClass::Always;
  const int64_t g = std::gcd(std::gcd(u.n, u.k), d);
  if (u.c % g != 0) return StepClass::Never;
  return StepClass::Sometimes;
}

std::optional<std::vector<RationalForm>> fm_eliminate(const std::vector<RationalForm>& cs, int var) {
  std::vector<RationalForm> Z, P, N;
  for (const RationalForm& f : cs) {
    const mpq_class x = coeff_of(f, var);
    (x == 0 ? Z : x > 0 ? P : N).push_back(f);
  }
  if (Z.size() + P.size() * N.size() > 64) return std::nullopt;
  for (const RationalForm& p : P)
    for (const RationalForm& m : N) {
      budget_poll();
      RationalForm f = sum(scaled(p, -coeff_of(m, var)), scaled(m, coeff_of(p, var)));
      if (var == 0) f.n = 0;
      else f.k = 0;
      Z.push_back(f);
    }
  return Z;
}

SupportAnalysis support_analysis(const QTerm& term, int64_t shift, int64_t n_min) {
  SupportAnalysis out;
  bool pole_test = true;
  if (!prefactor_finite(term.rational)) {
    out.reason = "the rational prefactor may be singular at an integer k (its denominator is not a monomial in q^n, q^k)";
    out.finite = false;
    pole_test = false;
    if (term.factors.empty()) return out;
  }
  // Unit copies of the shifted factors: a power e stands for |e| copies.
  std::vector<QPochFactor> units;
  bool overflow = false;
  for (const QPochFactor& f0 : term.factors) {
    auto f = shifted(f0, shift);
    if (!f) {
      overflow = true;
      continue;
    }
    const int64_t copies = f->e < 0 ? -int64_t(f->e) : f->e;
    if (copies > 64) {
      // Too many copies to match poles against zeros one by one.
      overflow = true;
      continue;
    }
    QPochFactor one = *f;
    one.e = f->e > 0 ? 1 : -1;
    for (int64_t i = 0; i < copies; ++i) units.push_back(one);
  }
  // Zeros of the summand, one per unit; a zero spent on cancelling a pole is
  // not used again, neither for another pole nor for the support.
  std::vector<Region> zeros;
  for (const QPochFactor& f : units) zeros.push_back(region(f.u, f.d, f.v, f.e > 0));
  std::vector<bool> spent(units.size(), false);
  if (pole_test) {
    if (term.factors.empty()) {
      out.finite = true;
      out.reason = kNoLarge;
      return out;
    }
    out.finite = true;
    if (overflow) {
      out.reason = "a q-Pochhammer factor overflowed under the n-shift";
      out.finite = false;
    }
    for (size_t i = 0; i < units.size() && out.finite; ++i) {
      budget_poll();
      const QPochFactor& f = units[i];
      const Region r = region(f.u, f.d, f.v, f.e <= 0);
      if (r.kind == RegionKind::Never) continue;
      if (r.kind == RegionKind::Region) {
        if (region_empty(r.constraints, n_min)) continue;
        // A pole covered at every integer point by the zero of another unit.
        bool covered = false;
        for (size_t j = 0; j < units.size() && !covered; ++j) {
          if (j == i || spent[j] || zeros[j].kind != RegionKind::Region) continue;
          covered = contained(r.constraints, zeros[j].constraints, n_min);
          if (covered) spent[j] = true;
        }
        if (covered) continue;
      }
      out.reason = factor_text(f);
      out.finite = false;
    }
  }
  for (size_t j = 0; j < units.size(); ++j) {
    if (spent[j] || zeros[j].kind != RegionKind::Region) continue;
    side(zeros[j].constraints, n_min, true, out);
    side(zeros[j].constraints, n_min, false, out);
  }
  if (!out.large_k_established && out.reason.empty()) out.reason = kNoLarge;
  if (!out.negative_k_established && out.reason.empty()) out.reason = kNoNegative;
  return out;
}

std::string affine_bound_text(const AffineBound& b) {
  const mpq_class& s = b.slope;
  const mpq_class& c = b.intercept;
  if (s == 0) return rational_text(c);
  std::string out = s == 1 ? "n" : s == -1 ? "-n" : rational_text(s) + "*n";
  if (c < 0) out += " - " + rational_text(-c);
  else if (c > 0) out += " + " + rational_text(c);
  return out;
}

}  // namespace quorvane::qholonomic
