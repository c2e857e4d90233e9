/*
 * Turns the solved coefficient vector back into an expression. Monomial columns are summed into
 * one integer polynomial over the denominator D, log columns each become a coefficient times a log
 * node, and the sum of both parts is simplified. Columns and coefficients are paired by index; a
 * zero coefficient adds nothing, and with no terms at all the result is 0.
 */
#include "integrate/risch_norman/rebuild.hpp"

#include <algorithm>

#include "integrate/risch_norman/ring_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

ExprId scale_expr_by_rational(const mpq_class& c, ExprId e, ExprPool& pool) {
  if (c == 1) return e;
  const ExprId k = pool.from_rational(c);
  return pool.mul({k, e});
}

ExprId rebuild_antiderivative(const std::vector<ExprId>& vars, const std::vector<AnsatzColumn>& columns,
                              const std::vector<mpq_class>& solution, const MultiPoly& D, ExprPool& pool) {
  const size_t n = std::min(columns.size(), solution.size());
  // Clearing denominators keeps P an integer polynomial: coefficients 1/2 and 2/3 give den = 6, so
  // P receives 3 and 4, and the factor 1/6 is put back when the quotient is pushed below. Log
  // columns take no part.
  mpz_class den = 1;
  for (size_t j = 0; j < n; ++j)
    if (columns[j].monomial && solution[j] != 0) den = lcm(den, mpz_class(solution[j].get_den()));
  MultiPoly P = MultiPoly::from_constant(vars, 0);
  std::vector<ExprId> log_terms;
  for (size_t j = 0; j < n; ++j) {
    const mpq_class& c = solution[j];
    if (c == 0) continue;
    if (columns[j].monomial) {
      const mpq_class scaled = c * den;
      P = MultiPoly::add(std::move(P), MultiPoly::mul(ring_monomial(vars, *columns[j].monomial),
                                                      MultiPoly::from_integer(vars, scaled.get_num())));
    } else {
      const ExprId q = columns[j].candidate->to_expr(pool);
      const ExprId log = pool.func("log", {q});
      log_terms.push_back(scale_expr_by_rational(c, log, pool));
    }
  }
  std::vector<ExprId> terms;
  if (!P.is_zero()) {
    auto r = RationalFunction::make(std::move(P), D);
    if (r) {
      ExprId e = r->numer.to_expr(pool);
      if (!r->denom.is_one()) {
        const ExprId d = r->denom.to_expr(pool);
        const ExprId minus_one = pool.integer_i32(-1);
        const ExprId inv = pool.pow(d, minus_one);
        e = pool.mul({e, inv});
      }
      terms.push_back(scale_expr_by_rational(mpq_class(mpz_class(1), den), e, pool));
    }
  }
  terms.insert(terms.end(), log_terms.begin(), log_terms.end());
  const ExprId F = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  return simplify(F, pool).value;
}

}  // namespace quorvane
