#include "integrate/algebraic/substitution/reciprocal.hpp"

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/sqrt/radical_tests.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "integrate/base/dag_rebuild.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The radicands of f that depend on x: of sqrt calls and of powers with a
// non-integer rational exponent; a radical's own radicand is not entered.
std::vector<ExprId> radicands_of(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> out;
  walk_dag(f, pool, [&](ExprId id, const ExprData& d, auto&& enter) {
    std::optional<ExprId> r;
    if (const auto* c = std::get_if<node::Func>(&d); c && pool.head(id) == Head::sqrt && c->args.size() == 1)
      r = c->args[0];
    else if (const auto* w = std::get_if<node::Pow>(&d); w && pool.kind(w->exp) == NodeKind::Rational)
      r = w->base;
    if (r && !is_free_of(*r, x, pool)) {
      out.push_back(*r);
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return out;
}

// e with x = 1/u and integer powers of products and of integer powers taken
// apart ((c²·u⁻²)⁻¹ = c⁻²·u², which the simplifier leaves whole), so that a
// radicand polynomial in 1/x reads as a polynomial in u.
ExprId reciprocal_of_variable(ExprId e, ExprId x, ExprId u, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inverted = subs(e, SubsMap{{x, pool.pow(u, minus_one)}}, pool);
  absl::flat_hash_map<ExprId, ExprId> memo;
  auto at = [&](ExprId id) {
    const auto* w = std::get_if<node::Pow>(&pool.node(id));
    const auto* n = w ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
    if (!n) return id;
    if (const auto* m = std::get_if<node::Mul>(&pool.node(w->base))) {
      std::vector<ExprId> factors;
      for (ExprId c : m->children) factors.push_back(pool.pow(c, w->exp));
      return pool.mul(std::move(factors));
    }
    const auto* inner = std::get_if<node::Pow>(&pool.node(w->base));
    const auto* k = inner ? std::get_if<node::Integer>(&pool.node(inner->exp)) : nullptr;
    if (!k) return id;
    const ExprId product = pool.integer(BigInt(mpz_class(k->value.inner * n->value.inner)));
    return pool.pow(inner->base, product);
  };
  return simplify(rebuild_dag(inverted, pool, memo, at), pool).value;
}

}  // namespace

StrategyOutcome integrate_reciprocal_substitution(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // Only the substitutions' own depth is capped: the radicands this strategy
  // takes (polynomials in 1/x, not in x) are rare, and they are met deep inside
  // by parts (x·asin(1/(c·x)) leaves (c·√(1 − 1/(c²x²)))⁻¹ five calls down).
  if (ctx.substitution_depth >= kMaxSubstitutionDepth) return Declined{};
  const std::vector<ExprId> radicands = radicands_of(f, x, pool);
  if (radicands.empty()) return Declined{};
  const ExprId u = placeholder(pool, "$reciprocal_u$");
  for (ExprId r : radicands) {
    budget_poll();
    if (syntactic_degree(r, x, pool) || !syntactic_degree(reciprocal_of_variable(r, x, u, pool), u, pool))
      return Declined{};
  }
  const ExprId minus_one = pool.integer_i32(-1);
  // dx = −du/u².
  const ExprId jacobian = pool.mul({minus_one, pool.pow(u, pool.integer_i32(-2))});
  const ExprId h = simplify(pool.mul({reciprocal_of_variable(f, x, u, pool), jacobian}), pool).value;
  IntegrationResult inner = integrate_substituted(h, u, ctx);
  if (auto* e = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*e)) return std::move(*e);
    return Declined{};
  }
  DerivedExpr& H = std::get<DerivedExpr>(inner);
  if (contains_rootsum(H.value, pool)) return Declined{};
  const ExprId back = pool.pow(x, minus_one);
  const ExprId F = simplify(subs(H.value, SubsMap{{u, back}}, pool), pool).value;
  if (!is_free_of(F, u, pool) || verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"reciprocal_substitution", f, F, {}}}, F};
}

}  // namespace quorvane
