#include "definite/conditions/readable_conditions.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <optional>

#include "budget/budget.hpp"
#include "definite/conditions/condition_parts.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kBallPrec = 128;

// u ≠ 0 as the conditions on the parts that vanish with u, less their
// positive factors, with v − 1 for a part log v (so log a ≠ 0 goes where
// a − 1 > 0 is stated).
void nonzero_parts(ExprId u, ExprPool& pool, std::vector<SideCondition>& out) {
  for_each_vanishing_part(u, pool, 16, [&](ExprId v) {
    const auto* f = std::get_if<node::Func>(&pool.node(v));
    if (f && f->args.size() == 1 && (pool.head(v) == Head::log || pool.head(v) == Head::ln)) {
      out.push_back(SideCondition::non_zero(simplify(pool.add({f->args[0], pool.integer_i64(-1)}), pool).value));
    } else if (const ExprId w = without_positive_factors(v, pool); w != v) {
      for_each_vanishing_part(w, pool, 1, [&](ExprId part) { out.push_back(SideCondition::non_zero(part)); });
    } else {
      out.push_back(SideCondition::non_zero(v));
    }
  });
}

// The condition in the form it is compared and shown in.
std::vector<SideCondition> normal_forms(const SideCondition& c, ExprPool& pool) {
  SideCondition d = c;
  if (d.kind == SideCondition::Kind::InDomain && d.domain == Domain::Positive) d = SideCondition::positive(d.expr);
  if (d.kind == SideCondition::Kind::InDomain && d.domain == Domain::NonZero) d = SideCondition::non_zero(d.expr);
  std::vector<SideCondition> out;
  if (d.kind == SideCondition::Kind::NonZero) {
    nonzero_parts(d.expr, pool, out);
  } else {
    if (d.kind == SideCondition::Kind::Positive || d.domain == Domain::NonNegative)
      d.expr = without_positive_factors(d.expr, pool);
    out.push_back(d);
  }
  return out;
}

// Whether the condition holds for every value the declared domains admit:
// by the domains' signs, else by balls.
std::optional<bool> decided(const SideCondition& c, ExprPool& pool) {
  using Kind = SideCondition::Kind;
  if (c.kind == Kind::InDomain && c.domain == Domain::Real && is_known_real(pool, c.expr, 64)) return true;
  // c² ≥ 0 for a real c, which no sign set nor ball over the whole line shows.
  if (c.kind == Kind::InDomain && c.domain == Domain::NonNegative && is_known_nonnegative(pool, c.expr, 64))
    return true;
  if (c.kind == Kind::InDomain && c.domain != Domain::NonNegative) return std::nullopt;
  const std::optional<int> s = sign_by_domains(pool, c.expr);
  if (s) {
    switch (c.kind) {
      case Kind::NonZero: return *s != 0;
      case Kind::Positive: return *s > 0;
      case Kind::InDomain: return *s >= 0;
    }
  }
  // A ball with every real parameter over the whole line: exact for numbers
  // (3 − √3 ≠ 0), and a bound where the parameters enter through bounded
  // functions (1 + c·cos b with |c| < 1).
  IntervalEnv env(kBallPrec);
  const ExprId pi = pi_symbol(pool);
  env.bind(pi, ArbBall::pi(kBallPrec));
  const bool real = !walk_dag(c.expr, pool, [&](ExprId e, const ExprData& n, auto&& enter) {
    if (const auto* sym = std::get_if<node::Symbol>(&n)) {
      if (e == pi) return false;
      if (sym->domain == Domain::Complex) return true;
      env.bind(e, ArbBall::whole_line(kBallPrec));
      return false;
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  if (!real) return std::nullopt;
  if (const std::optional<ArbBall> ball = interval_eval(env, c.expr, pool)) {
    if (!mpfr_number_p(ball->mid.get()) || !mpfr_number_p(ball->rad.get())) return std::nullopt;
    const double lo = ball->lower_f64(), hi = ball->upper_f64();
    switch (c.kind) {
      case Kind::NonZero:
        if (!ball->contains_zero()) return true;
        if (ball->is_exact() && mpfr_zero_p(ball->mid.get())) return false;
        return std::nullopt;
      case Kind::Positive:
        if (lo > 0) return true;
        if (hi <= 0) return false;
        return std::nullopt;
      case Kind::InDomain:
        if (lo >= 0) return true;
        if (hi < 0) return false;
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

void tidy_side_conditions(std::vector<RewriteStep>& steps, ExprId x, ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> free_of_x;
  // Every condition in its normal form, step by step, less those on x and
  // those decided true.
  std::vector<std::vector<SideCondition>> kept(steps.size());
  absl::flat_hash_set<ExprId> positive;  // u with u > 0 stated somewhere
  // The factors of such a u (and their bases): a product kept from zero
  // keeps each of them from zero, so sin a ≠ 0 goes where sin a·sin 2a > 0 is
  // stated.
  absl::flat_hash_set<ExprId> nonzero_factors;
  auto note_factors = [&](ExprId u) {
    const auto* m = std::get_if<node::Mul>(&pool.node(u));
    if (!m) return;
    for (ExprId factor : m->children) {
      nonzero_factors.insert(factor);
      if (const auto* p = std::get_if<node::Pow>(&pool.node(factor))) nonzero_factors.insert(p->base);
    }
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    for (const SideCondition& c : steps[i].side_conditions) {
      budget_poll();
      for (const SideCondition& d : normal_forms(c, pool)) {
        if (!is_free_of_rec(d.expr, x, pool, free_of_x) || decided(d, pool) == true) continue;
        if (d.kind == SideCondition::Kind::Positive) {
          positive.insert(d.expr);
          note_factors(d.expr);
        }
        kept[i].push_back(d);
      }
    }
  }
  // Each once, at its first step; u ≠ 0 and u ≥ 0 go where u > 0 is stated,
  // u ≠ 0 also where a product with the factor u is.
  std::vector<SideCondition> stated;
  for (size_t i = 0; i < steps.size(); ++i) {
    std::vector<SideCondition> out;
    for (const SideCondition& d : kept[i]) {
      if (d.kind != SideCondition::Kind::Positive && positive.contains(d.expr)) continue;
      if (d.kind == SideCondition::Kind::NonZero && nonzero_factors.contains(d.expr)) continue;
      if (std::ranges::count(stated, d)) continue;
      stated.push_back(d);
      out.push_back(d);
    }
    steps[i].side_conditions = std::move(out);
  }
}

}  // namespace quorvane
