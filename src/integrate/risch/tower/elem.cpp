/*
 * Does exact arithmetic in a tower of fields, where an element of level 0 is a rational function
 * in r and one of a higher level is a fraction of polynomials in θ with coefficients one level
 * down. Each operation calls itself on below() until level 0 does the work in Q(x). On the way
 * they add to one shared step count, which stops a computation that grows too large. The search
 * for rational combinations at the end uses evaluation at points to find a candidate and the exact
 * arithmetic to confirm it.
 */
#include "integrate/risch/tower/elem.hpp"

#include <algorithm>
#include <cstdint>

#include "budget/budget.hpp"
#include "integrate/risch/fields/gauss_jordan.hpp"

namespace quorvane {

namespace {

// Steps charged for each coefficient of Q(x) an operation reads or copies, and
// for each pair of them a product in Q(x) combines (with the gcds that keep
// it canonical): the default step limit is then about a second of field
// arithmetic. Nested towers multiply the work of every operation by that of
// the level below, so a tower of five exponentials in sixteen nodes can need
// hours; the step limit refuses it instead.
constexpr uint64_t kStepsPerCoefficientPair = 64;

Frac<LevelField> as_frac(const TowerElem& a) { return {a.num, a.den}; }
TowerElem from_frac(Frac<LevelField> f) {
  TowerElem out;
  out.num = std::move(f.num);
  out.den = std::move(f.den);
  return out;
}

// The coefficients of Q(x) an element holds, on every level below it.
uint64_t coefficients(const TowerElem& a) {
  uint64_t n = a.r.num.size() + a.r.den.size();
  for (const TowerElem& c : a.num) n += coefficients(c);
  for (const TowerElem& c : a.den) n += coefficients(c);
  return n;
}

}  // namespace

TowerElem tower_frac(const LevelField& f, FPoly<LevelField> num, FPoly<LevelField> den) {
  return from_frac(frac_make(f.below(), std::move(num), std::move(den)));
}

// Zero above level 0 is an empty numerator over 1, not an empty denominator, so the fraction
// routines can still use it.
TowerElem LevelField::zero() const {
  if (level == 0) return {};
  TowerElem out;
  out.den = {below().one()};
  return out;
}

TowerElem LevelField::one() const {
  if (level == 0) return {RatFn::from_int(1), {}, {}};
  return embed(below().one());
}

// A zero leaves the numerator empty instead of storing a zero coefficient, which keeps the leading
// coefficient nonzero.
TowerElem LevelField::embed(TowerElem a) const {
  const LevelField b = below();
  TowerElem out;
  out.den = {b.one()};
  if (!b.is_zero(a)) out.num.push_back(std::move(a));
  return out;
}

TowerElem LevelField::theta() const {
  const LevelField b = below();
  TowerElem out;
  out.num = {b.zero(), b.one()};
  out.den = {b.one()};
  return out;
}

// Without a counter nothing is limited. The count is raised before the caller does its work, and 2
// pairs cost 128 steps. risch_integrate can turn the exception into a decline.
void LevelField::charge(uint64_t pairs) const {
  if (!steps) return;
  *steps += kStepsPerCoefficientPair * pairs;
  // A smaller step limit stops the search through its polls; this count
  // keeps to the default limit, or to a larger one the caller sets.
  if (const uint64_t cap = std::max(budget_step_cap(), kDefaultStepCap); *steps > cap)
    throw BudgetExhausted(BudgetError{BudgetError::Steps{cap, *steps}});
}

TowerElem LevelField::add(const TowerElem& a, const TowerElem& b) const {
  if (level == 0) {
    // Adding fractions cross-multiplies, hence the product of the sizes: (x + 1)/x holds 3
    // coefficients, so adding two of that shape costs 9 pairs. Higher levels charge only the sum
    // here, because their coefficient operations charge for themselves.
    charge(coefficients(a) * coefficients(b));
    return {RatFn::add(a.r, b.r), {}, {}};
  }
  charge(coefficients(a) + coefficients(b));
  if (is_zero(a)) return b;
  if (is_zero(b)) return a;
  return from_frac(frac_add(below(), as_frac(a), as_frac(b)));
}

TowerElem LevelField::sub(const TowerElem& a, const TowerElem& b) const {
  if (level == 0) {
    charge(coefficients(a) * coefficients(b));
    return {RatFn::sub(a.r, b.r), {}, {}};
  }
  if (is_zero(b)) return a;
  return add(a, from_frac(frac_neg(below(), as_frac(b))));
}

// Compares the stored form, not the value, so it relies on fractions being kept canonical.
bool LevelField::is_one(const TowerElem& a) const {
  if (level == 0) return a.r.num.size() == 1 && a.r.den.size() == 1 && a.r.num[0] == 1 && a.r.den[0] == 1;
  return a.num.size() == 1 && a.den.size() == 1 && below().is_one(a.num[0]) && below().is_one(a.den[0]);
}

TowerElem LevelField::mul(const TowerElem& a, const TowerElem& b) const {
  // The shortcuts for 1 come before any charge, so multiplying by 1 is free on every level.
  if (is_one(a)) return b;
  if (is_one(b)) return a;
  if (level == 0) {
    charge(coefficients(a) * coefficients(b));
    return {RatFn::mul(a.r, b.r), {}, {}};
  }
  if (is_zero(a) || is_zero(b)) return zero();
  charge(coefficients(a) + coefficients(b));
  return from_frac(frac_mul(below(), as_frac(a), as_frac(b)));
}

std::optional<TowerElem> LevelField::inv(const TowerElem& a) const {
  if (level == 0) {
    auto r = RatFn::inv(a.r);
    if (!r) return std::nullopt;
    return TowerElem{std::move(*r), {}, {}};
  }
  if (is_zero(a)) return std::nullopt;
  // The swapped fraction goes through tower_frac again, because the old numerator need not be a
  // canonical denominator. Zero was refused above, as it would leave an empty one.
  return tower_frac(*this, a.den, a.num);
}

// Needs level ≥ 1: levels[level − 1] describes this θ, and its w is an element of the level below.
// On an Exp level i·w·p_i stays at degree i; on a Log level it moves to i − 1.
FPoly<LevelField> tower_poly_derive(const LevelField& f, const FPoly<LevelField>& p) {
  const LevelField b = f.below();
  const TowerLevel& l = (*f.levels)[f.level - 1];
  FPoly<LevelField> out(p.size(), b.zero());
  for (size_t i = 0; i < p.size(); ++i) {
    out[i] = b.add(out[i], b.derive(p[i]));
    if (i == 0 || b.is_zero(p[i])) continue;
    const TowerElem iw = b.mul(b.rational(mpq_class(long(i))), b.mul(l.w, p[i]));
    if (l.exp) out[i] = b.add(out[i], iw);
    else out[i - 1] = b.add(out[i - 1], iw);
  }
  fpoly_trim(b, out);
  return out;
}

TowerElem LevelField::derive(const TowerElem& a) const {
  if (level == 0) {
    charge(coefficients(a) * coefficients(a));
    return {ratfn_derivative(a.r), {}, {}};
  }
  if (is_zero(a)) return zero();
  const LevelField b = below();
  const FPoly<LevelField> dn = tower_poly_derive(*this, a.num);
  // With θ absent from the denominator the quotient rule is skipped. This is right only while that
  // single coefficient has derivative zero, as the 1 set by embed has.
  if (a.den.size() == 1) return tower_frac(*this, fpoly_scale(b, dn, *b.inv(a.den[0])), {b.one()});
  const FPoly<LevelField> dd = tower_poly_derive(*this, a.den);
  return tower_frac(*this, fpoly_sub(b, fpoly_mul(b, dn, a.den), fpoly_mul(b, a.num, dd)), fpoly_mul(b, a.den, a.den));
}

TowerElem LevelField::rational(const mpq_class& c) const {
  if (level == 0) return {RatFn::from_rational(c), {}, {}};
  return embed(below().rational(c));
}

std::optional<mpq_class> LevelField::constant_of(const TowerElem& a) const {
  if (level == 0) return QxDiff{}.constant_of(a.r);
  if (is_zero(a)) return mpq_class(0);
  if (a.num.size() != 1 || a.den.size() != 1) return std::nullopt;
  // Reading the numerator alone relies on a one-term denominator being 1.
  return below().constant_of(a.num[0]);
}

// Treats x and every θ as independent variables: point[0] is x and point[j] the θ of level j, so
// level + 1 entries are needed. A denominator that vanishes on any level gives nullopt.
std::optional<mpq_class> LevelField::evaluate(const TowerElem& a, const std::vector<mpq_class>& point) const {
  if (level == 0) {
    charge(coefficients(a));
    const mpq_class d = qpoly_eval(a.r.den, point[0]);
    if (sgn(d) == 0) return std::nullopt;
    return qpoly_eval(a.r.num, point[0]) / d;
  }
  const LevelField b = below();
  auto horner = [&](const FPoly<LevelField>& p) -> std::optional<mpq_class> {
    mpq_class acc = 0;
    for (size_t i = p.size(); i-- > 0;) {
      const auto c = b.evaluate(p[i], point);
      if (!c) return std::nullopt;
      acc = acc * point[level] + *c;
    }
    return acc;
  };
  const auto d = horner(a.den);
  if (!d || sgn(*d) == 0) return std::nullopt;
  const auto n = horner(a.num);
  if (!n) return std::nullopt;
  return *n / *d;
}

// Looks for rationals q_k with t = Σ q_k·v_k. Each sample point gives one linear equation in the
// q_k. On nullopt, undecided tells the two cases apart: false means no combination exists, true
// means the search could not tell.
std::optional<std::vector<mpq_class>> tower_rational_combination(const LevelField& f, const TowerElem& t,
                                                                 const std::vector<TowerElem>& v, bool& undecided) {
  undecided = false;
  // Four equations more than unknowns, so a false candidate is likely to contradict one of them; 3
  // elements ask for 7 points.
  const size_t n = v.size(), want = n + 4;
  std::vector<std::vector<mpq_class>> rows;
  std::vector<mpq_class> rhs;
  // The fixed seed makes the same input sample the same points on every run.
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return mpq_class(long((seed >> 33) % 61) - 30, long((seed >> 20) % 7) + 1);
  };
  // Points where a denominator vanishes are dropped, so the tries are bounded: 2 elements want 6
  // rows and get at most 48 tries.
  for (size_t tries = 0; rows.size() < want && tries < 8 * want; ++tries) {
    budget_poll();
    std::vector<mpq_class> point(f.level + 1);
    for (auto& p : point) p = next();
    std::vector<mpq_class> row;
    bool ok = true;
    for (const TowerElem& e : v) {
      const auto val = f.evaluate(e, point);
      if (!val) {
        ok = false;
        break;
      }
      row.push_back(*val);
    }
    const auto tv = ok ? f.evaluate(t, point) : std::nullopt;
    if (!tv) continue;
    rows.push_back(std::move(row));
    rhs.push_back(*tv);
  }
  if (rows.size() < want) {
    undecided = true;
    return std::nullopt;
  }
  auto solved = risch_detail::gauss_jordan(RationalField{}, std::move(rows), std::move(rhs), n);
  // A true combination would satisfy the equation at every sampled point, so a contradiction among
  // the rows disproves it, unless the elimination reports itself stuck.
  if (!solved.solution) {
    undecided = solved.stuck;
    return std::nullopt;
  }
  // Agreement at finitely many points proves nothing, so the candidate is subtracted from t
  // exactly. Only a zero remainder is returned as a solution; anything else counts as undecided.
  TowerElem rest = t;
  for (size_t k = 0; k < n; ++k) rest = f.sub(rest, f.mul(f.rational((*solved.solution)[k]), v[k]));
  if (!f.is_zero(rest)) {
    undecided = true;
    return std::nullopt;
  }
  return solved.solution;
}

}  // namespace quorvane
