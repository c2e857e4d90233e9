#include "sum/sum_indefinite.hpp"

#include "flint/poly.hpp"
#include "budget/budget_step.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/gamma_form.hpp"
#include "sum/gosper.hpp"
#include "sum/term_ratio.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

ExprId qfrac_to_expr(const QFrac& f, ExprId x, ExprPool& pool) {
  if (f.den == poly_one()) return qpoly_to_expr(f.num, x, pool);
  // The denominator as its irreducible factors over Z: den = (c/L)·∏ g^m.
  auto F = factor(qpoly_to_fmpz_poly(f.den), +[] { budget_step_or_throw(); });
  mpz_class L = 1;
  for (const mpq_class& c : f.den) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), c.get_den_mpz_t());
  std::vector<ExprId> parts;
  if (!F) {
    parts.push_back(qpoly_to_expr(f.num, x, pool));
    const ExprId d = qpoly_to_expr(f.den, x, pool);
    const ExprId minus_one = pool.integer_i32(-1);
    parts.push_back(pool.pow(d, minus_one));
    return pool.mul(std::move(parts));
  }
  const mpq_class scale = mpq_class(L) / mpq_class(integer_from_fmpz(F->content));
  parts.push_back(qpoly_to_expr(qpoly_scale(f.num, scale), x, pool));
  for (auto& [g, m] : F->factors) {
    const ExprId base = qpoly_to_expr(g.coeffs_as_rationals(0, g.length()), x, pool);
    const ExprId e = pool.integer_i64(-int64_t(m));
    parts.push_back(pool.pow(base, e));
  }
  return pool.mul(std::move(parts));
}

std::expected<DerivedExpr, SumErrorKind> sum_indefinite(ExprPool& pool, ExprId expr, ExprId k) {
  // Term ratios and the Gosper form expand the summand as a rational function of k.
  require_expandable(pool, expr, {k}, kMaxSearchExpansionBits);
  if (!std::holds_alternative<node::Symbol>(pool.node(k)))
    return std::unexpected(not_hypergeometric("the summation index must be a symbol"));
  auto r = hypergeometric_term_ratio(pool, rewrite_to_gamma(pool, expr), k);
  if (!r) return std::unexpected(r.error());
  auto R = gosper_certificate(*r);
  if (!R) return std::unexpected(R.error());
  if (!*R) return std::unexpected(SumErrorKind{SumErrorKind::NotGosperSummable, {}});
  // T = R·t: the factors of t that are rational functions of k are multiplied
  // into R exactly, so that T comes out reduced (Σ 1/(k(k+1)) gives −1/k).
  QFrac rational = **R;
  std::vector<ExprId> rest;
  const auto* m = std::get_if<node::Mul>(&pool.node(expr));
  for (ExprId f : m ? m->children : std::vector<ExprId>{expr}) {
    if (auto q = rational_function_of(pool, f, k)) rational = qfrac_mul(rational, *q);
    else rest.push_back(f);
  }
  rest.push_back(qfrac_to_expr(rational, k, pool));
  const ExprId product = rest.size() == 1 ? rest.front() : pool.mul(std::move(rest));
  const ExprId value = simplify(product, pool).value;
  DerivedExpr out{{}, value};
  push_step(out.steps, RewriteStep{"gosper_indefinite", expr, value, {}});
  return out;
}

}  // namespace quorvane
