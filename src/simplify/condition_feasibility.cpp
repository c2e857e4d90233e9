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

  bool holds(const mpq_class& t) const {
    const int s = sgn(qpoly_eval(p, t));
    return kind == Positive ? s > 0 : kind == NonNegative ? s >= 0 : s != 0;
  }
};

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

// Whether one value of t meets them all: the sign of every polynomial is
// fixed between consecutive roots, so a point inside each stretch, and each
// root, stand for every real value. None where a root is irrational.
std::optional<bool> satisfiable(const std::vector<PolyCondition>& conditions) {
  std::vector<mpq_class> cuts;
  for (const PolyCondition& c : conditions) {
    budget_poll();
    const QPoly p = qpoly_trimmed(c.p);
    if (qpoly_degree(p) <= 0) continue;
    auto roots = isolate_real_roots(UniPoly(qpoly_to_fmpz_poly(p), ExprId{}));
    if (!roots) return std::nullopt;
    for (const RootInterval& r : *roots) {
      // Between an irrational root and its neighbours no one point is known
      // to stand for the stretch.
      if (r.lo != r.hi) return std::nullopt;
      cuts.push_back(r.lo);
    }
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
  return std::ranges::any_of(samples, [&](const mpq_class& t) {
    return std::ranges::all_of(conditions, [&](const PolyCondition& c) { return c.holds(t); });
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
  return *kind == PolyCondition::Positive ? *s > 0 : *kind == PolyCondition::NonNegative ? *s >= 0 : *s != 0;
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
    const auto p = expr_to_qpoly(c.expr, t, pool);
    if (!p || qpoly_degree(*p) > kMaxDegree) continue;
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
