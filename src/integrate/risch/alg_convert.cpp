/*
 * Expressions with radicals become elements of an algebraic function field by one recursive walk.
 * Any subtree that is a rational function of x is converted whole; only where that fails is the
 * node taken apart as a sum, product, power or root. The two entry points check the nesting depth
 * before the walk and differ in the leaf they pass, which decides which radicals the field can
 * express. One part that cannot be read makes the whole conversion fail.
 */
#include "integrate/risch/alg_convert.hpp"

#include "budget/budget.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// The walk shared by both converters; `leaf(base, k, d)` gives base^(k/d).
template <class Leaf>
std::optional<AlgElem> convert(ExprId e, const AlgField& field, ExprId x, const ExprPool& pool, const Leaf& leaf) {
  budget_poll();
  // Numbers, x and every other rational subtree end here, so the switch below sees only nodes that
  // hold something else.
  if (auto pq = expr_to_qpoly_pair(e, x, pool)) {
    if (qpoly_trimmed(pq->second).empty()) return std::nullopt;
    return field.from_ratfn(RatFn::make(std::move(pq->first), std::move(pq->second)));
  }
  const ExprData& node = pool.node(e);
  switch (kind_of(node)) {
    case NodeKind::Add: {
      AlgElem acc;
      for (ExprId c : std::get<node::Add>(node).children) {
        auto r = convert(c, field, x, pool, leaf);
        if (!r) return std::nullopt;
        acc = field.add(acc, *r);
      }
      return acc;
    }
    case NodeKind::Mul: {
      AlgElem acc = field.from_int(1);
      for (ExprId c : std::get<node::Mul>(node).children) {
        auto r = convert(c, field, x, pool, leaf);
        if (!r) return std::nullopt;
        acc = field.mul(acc, *r);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      const ExprData& k = pool.node(p.exp);
      if (kind_of(k) == NodeKind::Integer) {
        const BigInt& v = std::get<node::Integer>(k).value;
        // The exponent goes to field.pow as an int64_t, so a larger one is refused before the base
        // is converted.
        if (!v.fits_i64()) return std::nullopt;
        auto b = convert(p.base, field, x, pool, leaf);
        if (!b) return std::nullopt;
        return field.pow(*b, v.inner.get_si());
      }
      if (kind_of(k) != NodeKind::Rational) return std::nullopt;
      // A fractional power is left to the leaf with its base unconverted: p^(3/2) becomes leaf(p,
      // 3, 2).
      const mpq_class& r = std::get<node::Rational>(k).value.inner;
      if (!r.get_num().fits_slong_p() || !r.get_den().fits_slong_p()) return std::nullopt;
      return leaf(p.base, r.get_num().get_si(), r.get_den().get_si());
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(node);
      if (f.args.size() != 1) return std::nullopt;
      if (f.name == "sqrt") return leaf(f.args[0], 1, 2);
      if (f.name == "cbrt") return leaf(f.args[0], 1, 3);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Whether b is the polynomial p in x (products and powers multiplied out).
bool same_poly(ExprId b, const QPoly& p, ExprId x, const ExprPool& pool) {
  auto pq = expr_to_qpoly_pair(b, x, pool);
  if (!pq) return false;
  const QPoly den = qpoly_trimmed(pq->second);
  // A single coefficient means a nonzero constant denominator, which is divided out before
  // comparing; a real denominator in x can match no polynomial.
  if (den.size() != 1) return false;
  return qpoly_scale(pq->first, 1 / den[0]) == qpoly_trimmed(p);
}

}  // namespace

std::optional<AlgElem> alg_element_from_expr(ExprId e, int64_t n, const QPoly& p, const AlgField& field, ExprId x,
                                             const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  const auto leaf = [&](ExprId base, int64_t k, int64_t d) -> std::optional<AlgElem> {
    // With y the generator and y^n = p, which the caller's field must satisfy, p^(k/d) is
    // y^(k·n/d), and that needs d to divide n. For n = 6, p^(2/3) gives power = 2·2 = 4, so y^4.
    // Testing d <= 1 first also keeps the remainder from dividing by zero.
    if (d <= 1 || n % d != 0 || !same_poly(base, p, x, pool)) return std::nullopt;
    int64_t power = 0;
    if (__builtin_mul_overflow(n / d, k, &power)) return std::nullopt;
    return field.pow(AlgField::generator(), power);
  };
  return convert(e, field, x, pool, leaf);
}

std::optional<AlgElem> compositum_element_from_expr(ExprId e, const QPoly& p, const QPoly& q, const AlgElem& alpha,
                                                    const AlgElem& beta, const AlgField& field, ExprId x,
                                                    const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  const auto leaf = [&](ExprId base, int64_t k, int64_t d) -> std::optional<AlgElem> {
    // Only square roots are known here: alpha stands for √p and beta for √q, so p^(3/2) becomes
    // alpha³. When both polynomials match, alpha is used.
    if (d != 2) return std::nullopt;
    if (same_poly(base, p, x, pool)) return field.pow(alpha, k);
    if (same_poly(base, q, x, pool)) return field.pow(beta, k);
    return std::nullopt;
  };
  return convert(e, field, x, pool, leaf);
}

}  // namespace quorvane
