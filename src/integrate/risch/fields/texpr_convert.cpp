/*
 * Converts between pool expressions and elements of Q(x)(θ). Reading passes TowerOps to walk_expr:
 * x, θ and rational numbers are its leaves, TExpr supplies the arithmetic, and what has no meaning
 * in the field comes back absent. Writing goes through tower_poly_to_expr, which texpr_to_expr
 * applies to the numerator and, when needed, to the denominator.
 */
#include "integrate/risch/fields/texpr_convert.hpp"

#include "integrate/risch/fields/expr_walk.hpp"
#include "integrate/risch/tower/simple_tower.hpp"

namespace quorvane {

namespace {

struct TowerOps {
  ExprId x, theta;
  const ExprPool& pool;
  std::optional<TExpr> leaf(ExprId e) const {
    // The coefficient list {0, 1} is the polynomial 0 + 1·x.
    if (e == x) return TExpr::from_ratfn(RatFn::from_poly({0, 1}));
    if (e == theta) return TExpr::theta();
    const ExprData& n = pool.node(e);
    if (kind_of(n) == NodeKind::Integer)
      return TExpr::from_ratfn(RatFn::from_rational(mpq_class(std::get<node::Integer>(n).value.inner)));
    if (kind_of(n) == NodeKind::Rational)
      return TExpr::from_ratfn(RatFn::from_rational(std::get<node::Rational>(n).value.inner));
    return std::nullopt;
  }
  TExpr zero() const { return {}; }
  TExpr one() const { return TExpr::from_ratfn(RatFn::from_int(1)); }
  TExpr add(const TExpr& a, const TExpr& b) const { return TExpr::add(a, b); }
  TExpr mul(const TExpr& a, const TExpr& b) const { return TExpr::mul(a, b); }
  std::optional<TExpr> pow(const TExpr& b, int64_t k) const { return TExpr::powi(b, k); }
  // Fractional powers and calls leave the field; θ, even when it is a call, is recognised in leaf
  // by its id.
  std::optional<TExpr> rational_pow(ExprId, int64_t, int64_t) const { return std::nullopt; }
  std::optional<TExpr> func(const node::Func&) const { return std::nullopt; }
};

}  // namespace

std::optional<TExpr> texpr_from_expr(ExprId e, ExprId x, ExprId theta, const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  return risch_detail::walk_expr<TExpr>(e, pool, TowerOps{x, theta, pool});
}

ExprId tower_poly_to_expr(const TPoly& p, ExprId x, ExprId theta, ExprPool& pool) {
  return theta_polynomial_to_expr(p.size(), theta, pool, [&](size_t i) -> std::optional<ExprId> {
    if (p[i].is_zero()) return std::nullopt;
    return ratfn_to_expr(p[i], x, pool);
  });
}

ExprId texpr_to_expr(const TExpr& t, ExprId x, ExprId theta, ExprPool& pool) {
  const ExprId n = tower_poly_to_expr(t.num, x, theta, pool);
  // The denominator is monic in θ, so one without θ is exactly [1]: θ/x is held as [0, 1/x] over
  // [1] and needs no outer inverse.
  if (t.den.size() == 1 && t.den[0] == RatFn::from_int(1)) return n;
  const ExprId inverse = pool.pow(tower_poly_to_expr(t.den, x, theta, pool), pool.integer_i32(-1));
  return pool.mul({n, inverse});
}

}  // namespace quorvane
