/*
 * Expressions are turned into polynomials and fractions in x over a number field K, and back, by
 * structure alone. PolyReader does the polynomial reading recursively, taking its radicals from a
 * table of nodes and their values in K. The sqrt versions are the special case of one radical s,
 * entered in that table as the element t. A separate walk collects the integer square roots an
 * expression contains.
 */
#include "integrate/risch/exponential/convert.hpp"

#include "integrate/risch/radical/field.hpp"
#include "integrate/risch/tower/simple_tower.hpp"

namespace quorvane {

namespace {

std::optional<int64_t> integer_leaf(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  return i->value.inner.get_si();
}

// The members are references, so a reader must not outlive the call that builds it. read does not
// limit its own recursion; expr_to_kx_poly checks the depth first.
struct PolyReader {
  ExprId x;
  const KTable& images;
  const NumberField& k;
  const ExprPool& pool;

  std::optional<KPoly> read(ExprId e) const {
    // Coefficients are stored from the constant term up, so {0, 1} is x. Table entries are matched
    // by node identity, before a node is taken apart, which is how a radical is accepted although
    // functions are otherwise refused.
    if (e == x) return KPoly{k.from_int(0), k.from_int(1)};
    for (const auto& [node, value] : images)
      if (node == e) return KPoly{value};
    const ExprData& d = pool.node(e);
    if (std::holds_alternative<node::Integer>(d)) {
      auto v = integer_leaf(e, pool);
      if (!v) return std::nullopt;
      return KPoly{k.from_int(*v)};
    }
    if (const auto* q = std::get_if<node::Rational>(&d)) return KPoly{k.from_rational(q->value.inner)};
    if (const auto* a = std::get_if<node::Add>(&d)) {
      KPoly acc;
      for (ExprId c : a->children) {
        auto p = read(c);
        if (!p) return std::nullopt;
        acc = k.poly_add(acc, *p);
      }
      return acc;
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      KPoly acc{k.from_int(1)};
      for (ExprId c : m->children) {
        auto p = read(c);
        if (!p) return std::nullopt;
        acc = k.poly_mul(acc, *p);
      }
      return acc;
    }
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      auto e_val = integer_leaf(w->exp, pool);
      // Powers past the Risch degree cap are refused rather than multiplied out.
      if (!e_val || *e_val > kMaxRischDegree || *e_val < -kMaxRischDegree) return std::nullopt;
      auto base = read(w->base);
      if (!base) return std::nullopt;
      if (*e_val >= 0) return k.poly_pow(*base, uint64_t(*e_val));
      // Only a nonzero constant can have an inverse that is still a polynomial. For exponent −3
      // the inverse is multiplied in three times; (x + 1)^−1 is refused.
      if (kpoly_degree(*base) != 0) return std::nullopt;
      auto inv = k.inv((*base)[0]);
      if (!inv) return std::nullopt;
      KElem acc = k.from_int(1);
      for (int64_t i = 0; i < -*e_val; ++i) acc = k.mul(acc, *inv);
      return KPoly{acc};
    }
    return std::nullopt;
  }
};

}  // namespace

void collect_integer_sqrts(ExprId e, const ExprPool& pool, std::vector<std::pair<int64_t, ExprId>>& out) {
  // Nesting past the depth limit holds nothing read here.
  if (!check_depth(pool, e)) return;
  const ExprData& d = pool.node(e);
  if (const auto* f = std::get_if<node::Func>(&d)) {
    if (pool.head(e) == Head::sqrt && f->args.size() == 1) {
      auto n = integer_leaf(f->args[0], pool);
      // The radicand is kept as written: sqrt(8) is recorded as 8, not reduced to 2, while sqrt(9)
      // is skipped.
      if (n && *n >= 2 && !is_perfect_square_i64(*n)) out.emplace_back(*n, e);
      // A sqrt ends the walk of its branch even when nothing was recorded, as for sqrt(x).
      return;
    }
    for (ExprId a : f->args) collect_integer_sqrts(a, pool, out);
    return;
  }
  if (const auto* a = std::get_if<node::Add>(&d)) {
    for (ExprId c : a->children) collect_integer_sqrts(c, pool, out);
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children) collect_integer_sqrts(c, pool, out);
  } else if (const auto* w = std::get_if<node::Pow>(&d)) {
    collect_integer_sqrts(w->base, pool, out);
    collect_integer_sqrts(w->exp, pool, out);
  }
}

std::optional<KPoly> expr_to_kx_poly(ExprId e, ExprId x, const KTable& images, const NumberField& k,
                                     const ExprPool& pool) {
  if (!check_depth(pool, e)) return std::nullopt;
  return PolyReader{x, images, k, pool}.read(e);
}

std::optional<KPoly> expr_to_sqrt_kx_poly(ExprId e, ExprId x, ExprId s, const NumberField& k, const ExprPool& pool) {
  // KElem{0, 1} holds the coordinates of t in the basis 1, t, so s must be the square root of the
  // n that defines k. With it 3 + 2·s is read as the constant {3, 2}.
  return expr_to_kx_poly(e, x, KTable{{s, KElem{0, 1}}}, k, pool);
}

std::optional<KFrac> expr_to_sqrt_kx_fraction(ExprId e, ExprId x, ExprId s, const NumberField& k,
                                              const ExprPool& pool) {
  auto r = expr_to_kx_fraction(e, x, KTable{{s, KElem{0, 1}}}, k, pool);
  // The result has two layers, and a failure in either one becomes none.
  if (!r || !*r) return std::nullopt;
  return std::move(**r);
}

ExprId sqrt_kpoly_to_expr(const KPoly& p, ExprId x, ExprId s, ExprPool& pool) {
  return kpoly_to_expr(p, x, Sqrt{s, 0}, pool);
}

ExprId sqrt_kfrac_to_expr(const KPoly& num, const KPoly& den, ExprId x, ExprId s, ExprPool& pool) {
  return kfrac_to_expr(num, den, x, Sqrt{s, 0}, pool);
}

}  // namespace quorvane
