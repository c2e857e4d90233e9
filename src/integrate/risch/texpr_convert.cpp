/*
 * Reads a pool expression as an element of Q(x)(θ): the shared walker goes through the tree while
 * TowerOps gives it the leaves and the arithmetic that joins them.
 */
#include "integrate/risch/texpr_convert.hpp"

#include "integrate/risch/expr_walk.hpp"

namespace quorvane {

namespace {

struct TowerOps {
  ExprId x, theta;
  const ExprPool& pool;
  std::optional<TExpr> leaf(ExprId e) const {
    if (e == x) return TExpr::from_ratfn(RatFn::from_poly({0, 1}));
    // θ is matched by id before the node is opened, so a whole call serves as a leaf; a symbol
    // other than x and θ ends in nullopt.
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
  // Refused whatever the base is, since a root such as x^(1/2) lies outside Q(x)(θ).
  std::optional<TExpr> rational_pow(ExprId, int64_t, int64_t) const { return std::nullopt; }
  std::optional<TExpr> func(const node::Func&) const { return std::nullopt; }
};

}  // namespace

std::optional<TExpr> texpr_from_expr(ExprId e, ExprId x, ExprId theta, const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  return risch_detail::walk_expr<TExpr>(e, pool, TowerOps{x, theta, pool});
}

}  // namespace quorvane
