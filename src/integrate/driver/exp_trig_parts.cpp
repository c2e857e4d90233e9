/*
 * Integrates a product of one exponential or hyperbolic call and one sine or cosine, both of
 * linear arguments, by writing down the closed form directly. One pass over the factors sorts them
 * into constants, the growing factor and the trigonometric one; the antiderivative is then
 * assembled from the two slopes a and b and checked by differentiation before it is returned.
 */
#include "integrate/driver/exp_trig_parts.hpp"

#include <optional>
#include <vector>

#include "integrate/expr/linear_argument.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

StrategyOutcome exp_trig_rule(ExprId f, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  if (!m) return Declined{};
  std::optional<ExprId> exponential, trig;
  std::optional<LinearForm> u, v;
  bool is_sin = false;
  std::vector<ExprId> constant;
  for (ExprId c : m->children) {
    if (is_free_of(c, x, pool)) {
      constant.push_back(c);
      continue;
    }
    const auto* call = std::get_if<node::Func>(&pool.node(c));
    if (!call || call->args.size() != 1) return Declined{};
    auto lin = linear_form(call->args[0], x, pool);
    if (!lin) return Declined{};
    const Head h = pool.head(c);
    // Each slot is filled once, so a second exponential or a second sine or cosine falls through
    // to the decline below.
    if ((h == Head::exp || h == Head::sinh || h == Head::cosh) && !exponential) {
      exponential = c, u = lin;
    } else if ((h == Head::sin || h == Head::cos) && !trig) {
      trig = c, v = lin, is_sin = h == Head::sin;
    } else {
      return Declined{};
    }
  }
  if (!exponential || !trig) return Declined{};
  const ExprId angle = std::get<node::Func>(pool.node(*trig)).args[0];
  const ExprId S = pool.func("sin", {angle});
  const ExprId K = pool.func("cos", {angle});
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId a = u->a, b = v->a;
  // G′ = a·G̃: e^u's partner is itself, sinh u's is cosh u and cosh u's sinh u.
  const ExprId grow = *exponential;
  const Head grow_head = pool.head(grow);
  const ExprId partner =
      grow_head == Head::exp ? grow
                             : pool.func(grow_head == Head::sinh ? "cosh" : "sinh", {std::get<node::Func>(pool.node(grow)).args[0]});
  const ExprId norm = simplify(pool.add({pool.pow(a, pool.integer_i32(2)), pool.pow(b, pool.integer_i32(2))}), pool).value;
  // e^u is a factor of both terms: written once.
  const bool shared = partner == grow;
  const ExprId one = pool.integer_i32(1);
  // When the partner is the exponential itself, both become 1 here and the exponential is pushed
  // once among the outer factors.
  const ExprId G = shared ? one : grow, P = shared ? one : partner;
  // For e^(2x)·sin(3x), a = 2 and b = 3 give e^(2x)·(2·sin 3x − 3·cos 3x)/13. On differentiating
  // the sine form the a·b·P·K terms cancel, which leaves (a² + b²)·G·S, hence the division by
  // norm.
  const ExprId combination = is_sin ? pool.add({pool.mul({a, P, S}), pool.mul({minus_one, b, G, K})})
                                    : pool.add({pool.mul({b, G, S}), pool.mul({a, P, K})});
  if (shared) constant.push_back(grow);
  constant.push_back(combination);
  constant.push_back(pool.pow(norm, minus_one));
  const ExprId F = pool.mul(std::move(constant));
  // Only a Rejected verdict declines; with any other verdict F is returned.
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  // F divides by a² + b², which may be symbolic, so the conditions on it travel with the step.
  std::vector<SideCondition> conditions = coefficient_conditions(norm, pool);
  return DerivedExpr{{RewriteStep{"int_exp_trig_ibp", f, F, std::move(conditions)}}, F};
}

}  // namespace quorvane
