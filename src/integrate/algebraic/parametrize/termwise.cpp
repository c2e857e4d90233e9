/*
 * Integrates a sum one term at a time, splitting each term into factors free of t and factors that
 * depend on it. Only the dependent part, rebuilt as a quotient of two polynomials in t, goes to
 * integrate_parametrised; the rest multiplies its result. The first term that fails ends the whole
 * integration.
 */
#include "integrate/algebraic/parametrize/termwise.hpp"

#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/expr/inspection.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

const std::vector<ExprId>* operands_if(ExprId e, const ExprPool& pool, bool sum) {
  if (sum) {
    const auto* s = std::get_if<node::Add>(&pool.node(e));
    return s ? &s->children : nullptr;
  }
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  return m ? &m->children : nullptr;
}

}  // namespace

std::expected<std::optional<ExprId>, IntegrationError> integrate_termwise(ExprId w, ExprId t, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const std::vector<ExprId>* listed = operands_if(w, pool, true);
  const std::vector<ExprId> terms = listed ? *listed : std::vector<ExprId>{w};
  std::vector<ExprId> results;
  for (ExprId term : terms) {
    budget_poll();
    const std::vector<ExprId>* factor_list = operands_if(term, pool, false);
    const std::vector<ExprId> factors = factor_list ? *factor_list : std::vector<ExprId>{term};
    auto [outside, inside] = partition_by_dependence(factors, t, pool);
    if (inside.empty()) {
      // A term constant in t integrates to itself times t: s gives s·t, while 3·s·t² sends only t²
      // to the integrator.
      outside.push_back(t);
    } else {
      const ExprId v = inside.size() == 1 ? inside[0] : pool.mul(inside);
      auto pair = expr_to_qpoly_pair(v, t, pool);
      if (!pair) return std::nullopt;
      const QPoly den_poly = qpoly_trimmed(std::move(pair->second));
      // A zero denominator is refused before it can be raised to −1.
      if (den_poly.empty()) return std::nullopt;
      const ExprId num = qpoly_to_expr(qpoly_trimmed(std::move(pair->first)), t, pool);
      const ExprId den = qpoly_to_expr(den_poly, t, pool);
      const ExprId rational = pool.mul({num, pool.pow(den, pool.integer_i32(-1))});
      auto integral = integrate_parametrised(rational, t, ctx);
      // Passes on both outcomes unchanged: the error, or the empty optional of a failed integral.
      if (!integral || !*integral) return integral;
      outside.push_back(**integral);
    }
    results.push_back(outside.size() == 1 ? outside[0] : pool.mul(std::move(outside)));
  }
  return results.size() == 1 ? results[0] : pool.add(std::move(results));
}

}  // namespace quorvane
