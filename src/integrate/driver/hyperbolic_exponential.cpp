#include "integrate/driver/hyperbolic_exponential.hpp"

#include <optional>
#include <string_view>

#include "kernel/dag_walk.hpp"
#include "integrate/driver/equal_form.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

bool is_circular(Head name) { return name == Head::sin || name == Head::cos || name == Head::tan; }

// The exponential form of sinh, cosh or tanh of u; none for another call.
std::optional<ExprId> exponential_form(Head name, ExprId u, ExprPool& p) {
  const ExprId minus_one = p.integer_i32(-1);
  if (name == Head::tanh) {
    const ExprId e2 = p.func("exp", {p.mul({p.integer_i32(2), u})});
    return p.mul({p.add({e2, minus_one}), p.pow(p.add({e2, p.integer_i32(1)}), minus_one)});
  }
  if (name != Head::sinh && name != Head::cosh) return std::nullopt;
  const ExprId up = p.func("exp", {u});
  const ExprId down = p.func("exp", {p.mul({minus_one, u})});
  const ExprId sum = name == Head::sinh ? p.add({up, p.mul({minus_one, down})}) : p.add({up, down});
  return p.mul({p.rational_i32(1, 2), sum});
}

}  // namespace

StrategyOutcome hyperbolic_exponential_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // Circular functions beside them would need e^(iu): those are left to the rules.
  SubsMap forms;
  const bool refused = walk_dag(f, pool, [&](ExprId e, const ExprData& n, auto enter) {
    if (is_free_of(e, x, pool)) return false;
    if (const auto* c = std::get_if<node::Func>(&n); c && c->args.size() == 1) {
      if (is_circular(pool.head(e))) return true;
      if (auto form = exponential_form(pool.head(e), c->args[0], pool)) {
        forms.emplace(e, *form);
        return forms.size() > kMaxHyperbolicCalls;
      }
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  if (refused || forms.empty()) return Declined{};
  // A power of sinh u is a power of ½·(e^u − e^−u): distributed, its power
  // of a sum is multiplied out by the rules (sinh(x²)² has an erf form).
  const ExprId g = by_parts::normalize_integer_powers(subs(f, forms, pool), pool);
  return integrate_equal_form(g, f, x, ctx, "hyperbolic_exponential_form");
}

}  // namespace quorvane
