/*
 * Integrates a polynomial times at least two exponential, sine, cosine or hyperbolic calls by
 * repeated integration by parts. The factors of the product are sorted into P and G, then each row
 * pairs the next derivative of P with the next antiderivative of G under alternating signs. The
 * simplified sum goes through the gate, and an integrand of another shape is declined.
 */
#include "integrate/driver/polynomial_exp_trig_parts.hpp"

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/driver/by_parts.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/expr/predicates.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Each derivative of P costs a sub-integral of a growing sum, so the degree
// is kept far below the closed rule's.
constexpr int64_t kMaxTabularDegree = 16;

bool is_closed_family_call(ExprId e, ExprId x, ExprPool& pool) {
  const node::Func* c = unary_call(e, pool);
  if (!c || is_free_of(e, x, pool)) return false;
  const Head h = pool.head(e);
  if (h != Head::exp && h != Head::sin && h != Head::cos && h != Head::sinh && h != Head::cosh) return false;
  return linear_form(c->args[0], x, pool).has_value();
}

}  // namespace

StrategyOutcome polynomial_exp_trig_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  if (!m) return Declined{};
  std::vector<ExprId> polynomial, calls;
  for (ExprId c : m->children) {
    // The order matters only for calls containing x; a constant one such as sin(2) fails this test
    // and is tried as a polynomial factor.
    if (is_closed_family_call(c, x, pool)) calls.push_back(c);
    else if (is_polynomial_in(c, x, pool)) polynomial.push_back(c);
    else return Declined{};
  }
  // One call alone is the closed rule's; two or more make the family.
  if (calls.size() < 2) return Declined{};
  const ExprId P = by_parts::product_of_factors(polynomial, pool);
  const auto degree = polynomial_degree_bound(P, x, pool);
  // Degree 0 is declined too, so a sub-integral of the bare product G does not come back through
  // this rule.
  if (!degree || *degree < 1 || *degree > kMaxTabularDegree) return Declined{};
  std::vector<SideCondition> conditions;
  std::vector<ExprId> terms;
  ExprId G = by_parts::product_of_factors(calls, pool);
  ExprId derivative = P;
  // For x·e^x·cos x the rows are x·G1 and −1·G2; the derivative is then 0 and the loop ends.
  for (int64_t k = 0; k <= degree->get_si(); ++k) {
    budget_poll();
    // Side conditions of every sub-integral gather in one list, which goes to the gate with the
    // answer.
    auto next = by_parts::integral_value(G, x, ctx, conditions);
    if (!next) return Declined{};
    G = *next;
    terms.push_back(pool.mul({pool.integer_i32(k % 2 == 0 ? 1 : -1), derivative, G}));
    auto d = diff(derivative, x, pool);
    if (!d) return Declined{};
    derivative = simplify(d->value, pool).value;
    // The degree is only a bound, so P may run out of derivatives earlier.
    if (derivative == pool.integer_i32(0)) break;
  }
  const ExprId F = simplify(by_parts::sum_of_terms(terms, pool), pool).value;
  return declined_unless_budget(gated(F, f, x, pool, "repeated_integration_by_parts", {}, std::move(conditions)));
}

}  // namespace quorvane
