/*
 * Converts an expression in x and radicals into an element of an algebraic function field with one
 * recursive walk. The tree depth is checked first, then walk_expr gets an operations object that
 * takes radical-free subtrees whole as quotients of polynomials and combines the rest by field
 * arithmetic. The entry points differ in which radicands they recognise and which element stands
 * for each root. One subtree that does not fit makes the whole result absent.
 */
#include "integrate/risch/fields/alg_convert.hpp"

#include "integrate/risch/fields/expr_walk.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// The two converters differ only in their radical leaves: `Leaf(base, k, d)`
// gives base^(k/d); sqrt and cbrt are the leaves with k/d = 1/2 and 1/3.
template <class Leaf>
struct AlgOps {
  // The field and the pool are borrowed, so an object of this type should live no longer than the
  // walk it is built for.
  const AlgField& field;
  ExprId x;
  const ExprPool& pool;
  Leaf radical;
  std::optional<AlgElem> leaf(ExprId e) const {
    auto pq = expr_to_qpoly_pair(e, x, pool);
    // An empty result here does not end the conversion: the walk goes on into the children of e.
    // The test on the trimmed denominator keeps a zero from reaching RatFn::make.
    if (!pq || qpoly_trimmed(pq->second).empty()) return std::nullopt;
    return field.from_ratfn(RatFn::make(std::move(pq->first), std::move(pq->second)));
  }
  AlgElem zero() const { return {}; }
  AlgElem one() const { return field.from_int(1); }
  AlgElem add(const AlgElem& a, const AlgElem& b) const { return field.add(a, b); }
  AlgElem mul(const AlgElem& a, const AlgElem& b) const { return field.mul(a, b); }
  std::optional<AlgElem> pow(const AlgElem& b, int64_t k) const { return field.pow(b, k); }
  // The base arrives as an expression, not as an element, because the leaf has to compare it with
  // the field's radicands.
  std::optional<AlgElem> rational_pow(ExprId base, int64_t k, int64_t d) const { return radical(base, k, d); }
  std::optional<AlgElem> func(const node::Func& f) const {
    if (f.args.size() != 1) return std::nullopt;
    if (head_from_name(f.name) == Head::sqrt) return radical(f.args[0], 1, 2);
    if (head_from_name(f.name) == Head::cbrt) return radical(f.args[0], 1, 3);
    return std::nullopt;
  }
};

template <class Leaf>
std::optional<AlgElem> convert(ExprId e, const AlgField& field, ExprId x, const ExprPool& pool, const Leaf& leaf) {
  // The walk recurses once per level of the tree, so a tree that is too deep is refused before it
  // starts.
  if (!check_depth(pool, e)) return std::nullopt;
  return risch_detail::walk_expr<AlgElem>(e, pool, AlgOps<Leaf>{field, x, pool, leaf});
}

// Whether b is the polynomial p in x (products and powers multiplied out).
bool same_poly(ExprId b, const QPoly& p, ExprId x, const ExprPool& pool) {
  auto pq = expr_to_qpoly_pair(b, x, pool);
  if (!pq) return false;
  const QPoly den = qpoly_trimmed(pq->second);
  // The denominator must be a nonzero constant; zero trims to length 0, and one that holds x is
  // longer than 1. The pair 2x + 2 over 2 is scaled by 1/2 to x + 1 and so matches p = x + 1.
  if (den.size() != 1) return false;
  return qpoly_scale(pq->first, 1 / den[0]) == qpoly_trimmed(p);
}

// The same walk into Q(x)(√p) with unreduced fractions: a node free of radicals
// is n/d + 0·y, √p and p^(k/2) are powers of y.
struct SqrtOps {
  const QPoly& p;
  ExprId x;
  const ExprPool& pool;
  // Drops the reason for a failure, since the walk knows only present or absent.
  static std::optional<SqrtExtElem> value(std::expected<SqrtExtElem, SqrtPowFailure> r) {
    if (!r) return std::nullopt;
    return std::move(*r);
  }
  std::optional<SqrtExtElem> leaf(ExprId e) const {
    auto pq = expr_to_qpoly_pair(e, x, pool);
    if (!pq || qpoly_trimmed(pq->second).empty()) return std::nullopt;
    // The part without y is n/d; the coefficient of y is an empty numerator over 1, so both
    // fractions have a nonzero denominator.
    return SqrtExtElem{std::move(pq->first), std::move(pq->second), {}, poly_one()};
  }
  SqrtExtElem zero() const { return SqrtExtElem::zero(); }
  SqrtExtElem one() const { return SqrtExtElem::one(); }
  std::optional<SqrtExtElem> add(const SqrtExtElem& a, const SqrtExtElem& b) const { return value(sqrt_elem_add(a, b)); }
  std::optional<SqrtExtElem> mul(const SqrtExtElem& a, const SqrtExtElem& b) const {
    return value(sqrt_elem_mul(a, b, p));
  }
  std::optional<SqrtExtElem> pow(const SqrtExtElem& b, int64_t k) const { return value(sqrt_elem_pow(b, k, p)); }
  std::optional<SqrtExtElem> rational_pow(ExprId base, int64_t k, int64_t d) const {
    if (d != 2 || !same_poly(base, p, x, pool)) return std::nullopt;
    // With y² = p the power p^(k/2) is y^k; for k = 3 that is p·y.
    return value(sqrt_elem_pow(sqrt_elem_generator(), k, p));
  }
  std::optional<SqrtExtElem> func(const node::Func& f) const {
    if (f.args.size() != 1 || head_from_name(f.name) != Head::sqrt) return std::nullopt;
    return rational_pow(f.args[0], 1, 2);
  }
};

}  // namespace

std::optional<SqrtExtElem> sqrt_elem_from_expr(ExprId e, const QPoly& p, ExprId x, const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  return risch_detail::walk_expr<SqrtExtElem>(e, pool, SqrtOps{p, x, pool});
}

// Since y = P^(1/n), the power P^(k/d) is y^((n/d)·k) whenever d divides n. For n = 6, P^(2/3)
// becomes y⁴, as 6/3 · 2 = 4.
std::optional<AlgElem> alg_element_from_expr(ExprId e, int64_t n, const QPoly& p, const AlgField& field, ExprId x,
                                             const ExprPool& pool) {
  const auto leaf = [&](ExprId base, int64_t k, int64_t d) -> std::optional<AlgElem> {
    // Testing d first also keeps a zero out of the remainder operation.
    if (d <= 1 || n % d != 0 || !same_poly(base, p, x, pool)) return std::nullopt;
    int64_t power = 0;
    // The product can overflow before field.pow has a chance to refuse a large exponent.
    if (__builtin_mul_overflow(n / d, k, &power)) return std::nullopt;
    return field.pow(AlgField::generator(), power);
  };
  return convert(e, field, x, pool, leaf);
}

// Each root is matched on its own, p before q, so alpha is used if the two are equal. A single
// root of the product p·q is not split into alpha·beta.
std::optional<AlgElem> compositum_element_from_expr(ExprId e, const QPoly& p, const QPoly& q, const AlgElem& alpha,
                                                    const AlgElem& beta, const AlgField& field, ExprId x,
                                                    const ExprPool& pool) {
  const auto leaf = [&](ExprId base, int64_t k, int64_t d) -> std::optional<AlgElem> {
    if (d != 2) return std::nullopt;
    if (same_poly(base, p, x, pool)) return field.pow(alpha, k);
    if (same_poly(base, q, x, pool)) return field.pow(beta, k);
    return std::nullopt;
  };
  return convert(e, field, x, pool, leaf);
}

// The callback alone decides which radicands belong to the field. base^(−3/2) becomes the power −3
// of its root, which is absent when that root has no inverse.
std::optional<AlgElem> square_root_element_from_expr(ExprId e, const SquareRootImage& root, const AlgField& field,
                                                     ExprId x, const ExprPool& pool) {
  const auto leaf = [&](ExprId base, int64_t k, int64_t d) -> std::optional<AlgElem> {
    if (d != 2) return std::nullopt;
    auto r = root(base);
    if (!r) return std::nullopt;
    return field.pow(*r, k);
  };
  return convert(e, field, x, pool, leaf);
}

}  // namespace quorvane
