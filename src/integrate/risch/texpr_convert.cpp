#include "integrate/risch/texpr_convert.hpp"

#include "budget/budget.hpp"

namespace quorvane {

namespace {

std::optional<TExpr> convert(ExprId e, ExprId x, ExprId theta, const ExprPool& pool) {
  budget_poll();
  if (e == x) return TExpr::from_ratfn(RatFn::from_poly({0, 1}));
  if (e == theta) return TExpr::theta();
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer:
      return TExpr::from_ratfn(RatFn::from_rational(mpq_class(std::get<node::Integer>(n).value.inner)));
    case NodeKind::Rational:
      return TExpr::from_ratfn(RatFn::from_rational(std::get<node::Rational>(n).value.inner));
    case NodeKind::Add: {
      TExpr acc;
      for (ExprId c : std::get<node::Add>(n).children) {
        auto t = convert(c, x, theta, pool);
        if (!t) return std::nullopt;
        acc = TExpr::add(acc, *t);
      }
      return acc;
    }
    case NodeKind::Mul: {
      TExpr acc = TExpr::from_ratfn(RatFn::from_int(1));
      for (ExprId c : std::get<node::Mul>(n).children) {
        auto t = convert(c, x, theta, pool);
        if (!t) return std::nullopt;
        acc = TExpr::mul(acc, *t);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprData& k = pool.node(p.exp);
      if (kind_of(k) != NodeKind::Integer) return std::nullopt;
      const BigInt& v = std::get<node::Integer>(k).value;
      if (!v.fits_i64()) return std::nullopt;
      auto b = convert(p.base, x, theta, pool);
      if (!b) return std::nullopt;
      return TExpr::powi(*b, v.inner.get_si());
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<TExpr> texpr_from_expr(ExprId e, ExprId x, ExprId theta, const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  return convert(e, x, theta, pool);
}

}  // namespace quorvane
