#include "integrate/gate/value_points.hpp"

#include <algorithm>
#include <vector>

#include "budget/budget.hpp"
#include "flint/poly.hpp"
#include "integrate/gate/seams.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/head.hpp"
#include "kernel/side_condition.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

constexpr std::size_t kMaxPoints = 32;
// Parts past this many are not read for points (each costs a conversion and a
// factorisation).
constexpr std::size_t kMaxParts = 64;
// Polynomials of larger degree are not factored for their rational roots.
constexpr int64_t kMaxDegree = 64;

bool negative_number(ExprId e, const ExprPool& pool) {
  if (const auto* k = std::get_if<node::Integer>(&pool.node(e))) return sgn(k->value.inner) < 0;
  if (const auto* q = std::get_if<node::Rational>(&pool.node(e))) return sgn(q->value.inner) < 0;
  return false;
}

// The rational roots of p, exactly: those of its linear factors.
void push_rational_roots(const QPoly& p, std::vector<mpq_class>& out) {
  const QPoly q = qpoly_trimmed(p);
  if (qpoly_degree(q) < 1 || qpoly_degree(q) > kMaxDegree) return;
  const std::optional<FmpzPolyFactors> factors = factor(qpoly_to_fmpz_poly(q), &budget_poll);
  if (!factors) return;
  for (const auto& [factor, multiplicity] : factors->factors) {
    if (factor.length() != 2) continue;
    const std::vector<mpq_class> c = factor.coeffs_as_rationals(0, 2);
    out.push_back(-c[0] / c[1]);
  }
}

// The rational points where g vanishes or has a pole, read from its factors
// as the seam candidates are: a power has its base's, an exponential and a
// constant none, a rational function the roots of its numerator and
// denominator.
void push_vanishing_points(ExprId g, ExprId x, ExprPool& pool, std::vector<mpq_class>& out) {
  for_each_sign_factor(g, x, pool, true, [&](ExprId e) {
    // Multiplied out within the graph-read size caps, or not read.
    const auto pair = expr_to_qpoly_pair(e, x, pool);
    if (!pair) return;
    push_rational_roots(pair->first, out);
    push_rational_roots(pair->second, out);
  });
}

// What F divides by, takes a square root or a fractional power of, or the
// logarithm of: where one of them vanishes F may have no value.
std::vector<ExprId> sensitive_parts(ExprId F, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  walk_dag(F, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (negative_number(w->exp, pool) || std::holds_alternative<node::Rational>(pool.node(w->exp)))
        out.push_back(w->base);
    } else if (const auto* c = std::get_if<node::Func>(&d); c && c->args.size() == 1) {
      const Head h = pool.head(id);
      if (h == Head::sqrt || h == Head::log) out.push_back(c->args[0]);
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  std::erase_if(out, [&](ExprId e) { return is_free_of(e, x, pool); });
  std::ranges::sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  if (out.size() > kMaxParts) out.resize(kMaxParts);
  return out;
}

// Whether the constant c (free of x) is undefined as written: it divides by
// an exact zero or takes its logarithm.
bool undefined_constant(ExprId c, const ExprPool& pool) {
  return walk_dag(c, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d); w && is_zero_expr(w->base, pool) && negative_number(w->exp, pool))
      return true;
    if (const auto* l = std::get_if<node::Func>(&d);
        l && pool.head(id) == Head::log && l->args.size() == 1 && is_zero_expr(l->args[0], pool))
      return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

ExprId at_point(ExprId e, ExprId x, ExprId c, ExprPool& pool) {
  return simplify(subs(e, SubsMap{{x, c}}, pool), pool).value;
}

}  // namespace

std::vector<mpq_class> points_without_value(ExprId F, ExprId f, ExprId x, ExprPool& pool,
                                            std::span<const RewriteStep> steps) {
  std::vector<mpq_class> points;
  for (ExprId g : sensitive_parts(F, x, pool)) push_vanishing_points(g, x, pool, points);
  std::ranges::sort(points);
  points.erase(std::ranges::unique(points).begin(), points.end());
  if (points.size() > kMaxPoints) points.resize(kMaxPoints);
  // A point is named where a condition fails: e ≠ 0 with e = 0 there, e > 0
  // with e ≤ 0.
  const auto named = [&](ExprId c) {
    for (const RewriteStep& s : steps)
      for (const SideCondition& k : s.side_conditions) {
        if (k.kind == SideCondition::Kind::InDomain || is_free_of(k.expr, x, pool)) continue;
        const ExprId v = at_point(k.expr, x, c, pool);
        if (is_zero_expr(v, pool)) return true;
        if (k.kind == SideCondition::Kind::Positive && is_free_of(v, x, pool))
          if (const std::optional<int> sign = decided_sign(v, pool); sign && *sign <= 0) return true;
      }
    return false;
  };
  std::vector<mpq_class> out;
  for (const mpq_class& p : points) {
    budget_poll();
    if (!finite_beside(f, x, p.get_d(), pool)) continue;
    const ExprId c = pool.from_rational(p);
    if (undefined_constant(at_point(f, x, c, pool), pool) || !undefined_constant(at_point(F, x, c, pool), pool))
      continue;
    if (!named(c)) out.push_back(p);
  }
  return out;
}

}  // namespace quorvane
