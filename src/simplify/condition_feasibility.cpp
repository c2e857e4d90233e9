#include "simplify/condition_feasibility.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// Past this degree a condition is left aside.
constexpr int64_t kMaxDegree = 12;

// A condition p(t) > 0, p(t) ≥ 0 or p(t) ≠ 0.
struct PolyCondition {
  QPoly p;
  enum Kind : uint8_t { Positive, NonNegative, NonZero } kind;

  bool holds(const mpq_class& t) const;
};

bool holds_with_sign(PolyCondition::Kind kind, int s) {
  return kind == PolyCondition::Positive ? s > 0 : kind == PolyCondition::NonNegative ? s >= 0 : s != 0;
}

bool PolyCondition::holds(const mpq_class& t) const { return holds_with_sign(kind, sgn(qpoly_eval(p, t))); }

std::optional<PolyCondition::Kind> kind_of(const SideCondition& c) {
  switch (c.kind) {
    case SideCondition::Kind::Positive: return PolyCondition::Positive;
    case SideCondition::Kind::NonZero: return PolyCondition::NonZero;
    case SideCondition::Kind::InDomain:
      if (c.domain == Domain::Positive) return PolyCondition::Positive;
      if (c.domain == Domain::NonNegative) return PolyCondition::NonNegative;
      if (c.domain == Domain::NonZero) return PolyCondition::NonZero;
      return std::nullopt;
  }
  return std::nullopt;
}

// The declared domain of t as a condition on t.
std::optional<PolyCondition> domain_condition(ExprId t, const ExprPool& pool) {
  const QPoly identity{mpq_class(0), mpq_class(1)};
  switch (std::get<node::Symbol>(pool.node(t)).domain) {
    case Domain::Positive: return PolyCondition{identity, PolyCondition::Positive};
    case Domain::NonNegative: return PolyCondition{identity, PolyCondition::NonNegative};
    case Domain::NonZero: return PolyCondition{identity, PolyCondition::NonZero};
    default: return std::nullopt;
  }
}

// The sign of p at the one root α of the square-free s inside (lo, hi): 0
// when gcd(p, s), square-free as a divisor of s, changes sign across the
// interval; else that of p(lo), since p has no other root there (each root of
// p is one of s) and lo is none.
int sign_at_root(const QPoly& p, const QPoly& s, const RootInterval& iv) {
  const QPoly g = qpoly_gcd(p, s);
  if (qpoly_degree(g) >= 1 && sgn(qpoly_eval(g, iv.lo)) * sgn(qpoly_eval(g, iv.hi)) < 0) return 0;
  return sgn(qpoly_eval(p, iv.lo));
}

// Whether one value of t meets them all. The roots of every polynomial, those
// of their square-free lcm, cut the line into stretches on which every sign
// is fixed: a rational point inside each stretch and each rational root are
// tried exactly, and each irrational root α by the sign of every polynomial
// at α (sign_at_root). An irrational root's isolating interval is narrowed
// until no rational root is one of its ends, so its ends lie in the
// stretches on either side of α. None when the isolation gives up.
std::optional<bool> satisfiable(const std::vector<PolyCondition>& conditions) {
  std::vector<UniPoly> polys;
  for (const PolyCondition& c : conditions) {
    budget_poll();
    const QPoly p = qpoly_trimmed(c.p);
    if (qpoly_degree(p) >= 1) polys.emplace_back(qpoly_to_fmpz_poly(p), ExprId{});
  }
  std::vector<mpq_class> cuts;
  std::vector<RootInterval> irrational;
  const UniPoly lcm = squarefree_lcm(ExprId{}, polys);
  if (!polys.empty()) {
    auto roots = isolate_real_roots(lcm);
    if (!roots) return std::nullopt;
    for (const RootInterval& r : *roots) (r.lo == r.hi ? cuts.push_back(r.lo) : irrational.push_back(r));
  }
  const std::vector<mpq_class> rational_roots = cuts;
  for (RootInterval& r : irrational) {
    for (uint32_t bits = 8; std::ranges::count(rational_roots, r.lo) + std::ranges::count(rational_roots, r.hi) > 0;
         bits *= 2) {
      budget_poll();
      if (bits > 4096) return std::nullopt;
      r = narrow_root(lcm, r, bits);
    }
    cuts.push_back(r.lo);
    cuts.push_back(r.hi);
  }
  std::ranges::sort(cuts);
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<mpq_class> samples = cuts;
  if (cuts.empty()) {
    samples.push_back(mpq_class(0));
  } else {
    samples.push_back(cuts.front() - 1);
    samples.push_back(cuts.back() + 1);
    for (size_t i = 0; i + 1 < cuts.size(); ++i) samples.push_back((cuts[i] + cuts[i + 1]) / 2);
  }
  if (std::ranges::any_of(samples, [&](const mpq_class& t) {
        return std::ranges::all_of(conditions, [&](const PolyCondition& c) { return c.holds(t); });
      }))
    return true;
  QPoly s;
  for (const mpz_class& c : lcm.coefficients()) s.emplace_back(c);
  return std::ranges::any_of(irrational, [&](const RootInterval& r) {
    budget_poll();
    return std::ranges::all_of(conditions, [&](const PolyCondition& c) {
      return holds_with_sign(c.kind, sign_at_root(c.p, s, r));
    });
  });
}

// The verdict of the sign decider on a real condition: its sign, decided over
// every value the parameters' domains admit, meets the condition or fails it
// at all of them.
std::optional<bool> decided_verdict(const SideCondition& c, ExprPool& pool) {
  const auto kind = kind_of(c);
  if (!kind || !is_real_valued(pool, c.expr)) return std::nullopt;
  const std::optional<int> s = decided_sign(c.expr, pool);
  if (!s) return std::nullopt;
  return holds_with_sign(*kind, *s);
}

// The condition that holds exactly where c fails, for a real c: p ≤ 0 is
// −p ≥ 0, p < 0 is −p > 0; p = 0 has no form here.
std::optional<SideCondition> negation(const SideCondition& c, ExprPool& pool) {
  const auto kind = kind_of(c);
  if (!kind || *kind == PolyCondition::NonZero || !is_real_valued(pool, c.expr)) return std::nullopt;
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId negated = pool.mul({m1, c.expr});
  return *kind == PolyCondition::Positive ? SideCondition::in_domain(negated, Domain::NonNegative)
                                          : SideCondition::positive(negated);
}

}  // namespace

std::optional<bool> condition_always_holds(const SideCondition& condition, ExprPool& pool) {
  if (const std::optional<bool> v = decided_verdict(condition, pool)) return v;
  if (!conditions_may_hold({condition}, pool)) return false;
  if (const auto opposite = negation(condition, pool); opposite && !conditions_may_hold({*opposite}, pool)) return true;
  return std::nullopt;
}

bool conditions_may_hold(const std::vector<SideCondition>& conditions, ExprPool& pool) {
  const ExprId pi = pi_symbol(pool);
  absl::flat_hash_map<ExprId, std::vector<PolyCondition>> by_parameter;
  std::vector<ExprId> order;
  for (const SideCondition& c : conditions) {
    const auto kind = kind_of(c);
    if (!kind) continue;
    budget_poll();
    if (decided_verdict(c, pool) == false) return false;
    absl::flat_hash_set<ExprId> symbols;
    collect_symbols(c.expr, pool, symbols);
    // A complex parameter is not one real line: p(c) < 0 may hold at c = i.
    if (symbols.size() != 1 || *symbols.begin() == pi || !is_real_valued(pool, c.expr)) continue;
    const ExprId t = *symbols.begin();
    // Multiplied out (1 − (a + 2)²), within the size the graph shows; a
    // constant denominator only scales the condition by its sign.
    const auto fraction = expr_to_qpoly_pair(c.expr, t, pool);
    if (!fraction || qpoly_degree(fraction->second) != 0 || qpoly_degree(fraction->first) > kMaxDegree) continue;
    const std::optional<QPoly> p =
        sgn(qpoly_coeff(fraction->second, 0)) > 0 ? fraction->first : qpoly_scale(fraction->first, mpq_class(-1));
    auto [it, fresh] = by_parameter.try_emplace(t);
    if (fresh) {
      order.push_back(t);
      if (auto domain = domain_condition(t, pool)) it->second.push_back(*domain);
    }
    it->second.push_back(PolyCondition{*p, *kind});
  }
  for (ExprId t : order)
    if (satisfiable(by_parameter.at(t)) == false) return false;
  return true;
}

}  // namespace quorvane
