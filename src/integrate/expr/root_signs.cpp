#include "integrate/expr/root_signs.hpp"

#include <array>
#include <vector>

#include "budget/budget.hpp"
#include "flint/integer.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "flint/poly.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// Radicands of larger degree are not split: their factoring and root
// isolation cost more than the rewrites they serve are worth.
constexpr int64_t kMaxDegree = 64;

QPoly from_fmpz(const FmpzPoly& p) { return p.coeffs_as_rationals(0, p.length()); }

// The sorted isolating intervals of the real roots of p (p nonzero); none
// when the isolation stopped on its work limit.
std::optional<std::vector<RootInterval>> roots_of(const QPoly& p, ExprId x) {
  auto roots = isolate_real_roots(UniPoly(qpoly_to_fmpz_poly(p), x));
  if (!roots) return std::nullopt;
  return std::move(*roots);
}

// u ≥ 0 on the whole line by the declared domains or its form (x² + a²).
bool nonnegative_by_form(ExprId u, ExprPool& pool) {
  const std::optional<int> s = sign_by_domains(pool, u);
  return (s && *s >= 0) || is_known_nonnegative(pool, u, 32);
}

// Bits an isolating interval is narrowed to, in turn, when it reaches over a bound.
constexpr std::array<uint32_t, 3> kNarrowBits = {0, 32, 128};

ExprId minus(ExprId a, ExprId b, ExprPool& pool) {
  return simplify(pool.add({a, pool.mul({pool.integer_i32(-1), b})}), pool).value;
}

// Whether a < b (1), a = b (0) or a > b (−1), decided.
std::optional<int> order(ExprId a, ExprId b, ExprPool& pool) { return decided_sign(minus(b, a, pool), pool); }

ExprId value_at(ExprId u, ExprId x, ExprId at, ExprPool& pool) {
  return simplify(subs(u, SubsMap{{x, at}}, pool), pool).value;
}

// Whether the root isolated by iv lies strictly between lo < hi: none while
// iv reaches over a bound. The root is iv.lo = iv.hi itself, or lies strictly
// inside (iv.lo, iv.hi), whose ends are no roots.
std::optional<bool> placed_inside(const RootInterval& iv, ExprId lo, ExprId hi, ExprPool& pool) {
  const ExprId l = pool.from_rational(iv.lo), h = pool.from_rational(iv.hi);
  const auto at_least = [](std::optional<int> s, int v) { return s && *s >= v; };
  const auto at_most = [](std::optional<int> s, int v) { return s && *s <= v; };
  if (iv.lo == iv.hi) {
    if (at_least(order(l, lo, pool), 0) || at_most(order(l, hi, pool), 0)) return false;
    if (at_least(order(lo, l, pool), 1) && at_least(order(l, hi, pool), 1)) return true;
    return std::nullopt;
  }
  if (at_least(order(h, lo, pool), 0) || at_most(order(l, hi, pool), 0)) return false;
  if (at_least(order(lo, l, pool), 0) && at_least(order(h, hi, pool), 0)) return true;
  return std::nullopt;
}

// Whether the polynomial u (rational coefficients) has no real root strictly
// between lo < hi; none when that is not decided.
std::optional<bool> root_free_inside(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  auto poly = UniPoly::from_symbolic_cleared(simplify_expanded(u, pool).value, x, pool);
  if (!poly || poly->degree() > kMaxDegree) return std::nullopt;
  const auto roots = isolate_real_roots(*poly);
  if (!roots) return std::nullopt;
  for (RootInterval iv : *roots) {
    budget_poll();
    std::optional<bool> inside;
    for (const uint32_t bits : kNarrowBits) {
      if (bits > 0) iv = narrow_root(*poly, iv, bits);
      if ((inside = placed_inside(iv, lo, hi, pool))) break;
    }
    if (!inside || *inside) return inside ? std::optional<bool>(false) : std::nullopt;
  }
  return true;
}

}  // namespace

std::optional<int> radicand_sign_between(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  const ExprId at_lo = value_at(u, x, lo, pool), at_hi = value_at(u, x, hi, pool);
  const ExprId slope = minus(value_at(u, x, pool.integer_i32(1), pool), value_at(u, x, pool.integer_i32(0), pool), pool);
  const ExprId line = pool.add({pool.mul({slope, x}), value_at(u, x, pool.integer_i32(0), pool)});
  if (is_free_of(slope, x, pool) && simplify_expanded(minus(u, line, pool), pool).value == pool.integer_i32(0)) {
    // A line keeps the sign of its ends between them.
    const std::optional<int> s_lo = decided_sign(at_lo, pool), s_hi = decided_sign(at_hi, pool);
    if (!s_lo || !s_hi || *s_lo * *s_hi < 0) return std::nullopt;
    const int s = *s_lo != 0 ? *s_lo : *s_hi;
    return s != 0 ? std::optional<int>(s) : std::nullopt;
  }
  const std::optional<bool> free = root_free_inside(u, x, lo, hi, pool);
  if (!free || !*free) return std::nullopt;
  const ExprId mid = simplify(pool.mul({pool.rational_i32(1, 2), pool.add({lo, hi})}), pool).value;
  const std::optional<int> s = decided_sign(value_at(u, x, mid, pool), pool);
  return s && *s != 0 ? s : std::nullopt;
}

bool never_negative_together(ExprId u, ExprId v, ExprId x, ExprPool& pool) {
  if (nonnegative_by_form(u, pool) || nonnegative_by_form(v, pool)) return true;
  // Two negatives have a negative sum: 1 − d·x and 1 + d·x, whose sum is 2,
  // are never negative together, whatever d.
  if (nonnegative_by_form(simplify_expanded(pool.add({u, v}), pool).value, pool)) return true;
  const std::optional<QPoly> pu = expr_to_qpoly(simplify_expanded(u, pool).value, x, pool);
  const std::optional<QPoly> pv = expr_to_qpoly(simplify_expanded(v, pool).value, x, pool);
  if (!pu || !pv) return false;
  const QPoly a = qpoly_trimmed(*pu), b = qpoly_trimmed(*pv);
  if (a.empty() || b.empty()) return true;  // one of them is 0 everywhere
  if (qpoly_degree(a) > kMaxDegree || qpoly_degree(b) > kMaxDegree) return false;
  // Between consecutive real roots of u·v both keep their signs: one point of
  // each stretch decides it.
  const std::optional<std::vector<RootInterval>> roots = roots_of(qpoly_mul(a, b), x);
  if (!roots) return false;
  std::vector<mpq_class> points;
  if (roots->empty()) {
    points.emplace_back(0);
  } else {
    points.push_back(roots->front().lo - 1);
    for (std::size_t i = 0; i + 1 < roots->size(); ++i) points.push_back(((*roots)[i].hi + (*roots)[i + 1].lo) / 2);
    points.push_back(roots->back().hi + 1);
  }
  for (const mpq_class& t : points) {
    budget_poll();
    const int su = sgn(qpoly_eval(a, t)), sv = sgn(qpoly_eval(b, t));
    // A point that met a root says nothing of its stretch.
    if (su == 0 || sv == 0) return false;
    if (su < 0 && sv < 0) return false;
  }
  return true;
}

std::optional<SquareParts> square_parts(const QPoly& g, ExprId x) {
  const QPoly p = qpoly_trimmed(g);
  if (p.empty() || qpoly_degree(p) > kMaxDegree) return std::nullopt;
  // L·g with L > 0 the lcm of the denominators, as content times factors.
  const FmpzPoly scaled = qpoly_to_fmpz_poly(p);
  const mpq_class scale = p.back() / mpq_class(integer_from_fmpz(scaled.coeff(uint64_t(scaled.degree()))));
  std::optional<FmpzPolyFactors> parts = factor_squarefree(scaled);
  if (!parts) return std::nullopt;
  SquareParts out{poly_one(), poly_one(), {scale * mpq_class(integer_from_fmpz(parts->content))}};
  for (auto& [factor, multiplicity] : parts->factors) {
    budget_poll();
    QPoly f = from_fmpz(factor);
    // A factor with a negative leading coefficient is negated, its sign moved
    // into the rest when its multiplicity is odd.
    if (sgn(f.back()) < 0) {
      f = qpoly_scale(f, mpq_class(-1));
      if (multiplicity % 2 == 1) out.rest = qpoly_scale(out.rest, mpq_class(-1));
    }
    const uint32_t half = multiplicity / 2;
    if (multiplicity % 2 == 1) out.rest = qpoly_mul(out.rest, f);
    if (half == 0) continue;
    const std::optional<std::vector<RootInterval>> roots = half % 2 == 1 ? roots_of(f, x) : std::vector<RootInterval>{};
    if (!roots) return std::nullopt;
    // f^half turns sign at f's roots when half is odd and f has real ones;
    // otherwise it keeps one sign, which is + for f with a positive leading
    // coefficient and no real root.
    const bool turns = !roots->empty();
    if (turns) out.changing = qpoly_mul(out.changing, f);
    out.definite = qpoly_mul(out.definite, qpoly_pow(f, turns ? half - 1 : half));
  }
  return out;
}

ExprId turning_squares_as_abs(ExprId e, ExprId x, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) {
    ExprId g{};
    mpq_class k;
    if (const auto* c = std::get_if<node::Func>(&pool.node(id)); c && pool.head(id) == Head::sqrt && c->args.size() == 1) {
      g = c->args[0];
      k = mpq_class(1, 2);
    } else if (const auto* w = std::get_if<node::Pow>(&pool.node(id))) {
      const auto* q = std::get_if<node::Rational>(&pool.node(w->exp));
      if (!q || q->value.inner.get_den() != 2) return id;
      g = w->base;
      k = q->value.inner;
    } else {
      return id;
    }
    if (is_free_of(g, x, pool)) return id;
    const std::optional<QPoly> p = expr_to_qpoly(simplify_expanded(g, pool).value, x, pool);
    if (!p || qpoly_degree(*p) < 2) return id;
    const std::optional<SquareParts> parts = square_parts(*p, x);
    if (!parts || qpoly_degree(parts->changing) < 1) return id;
    const ExprId root = pool.mul({qpoly_to_expr(parts->definite, x, pool),
                                  pool.func("abs", {qpoly_to_expr(parts->changing, x, pool)}),
                                  pool.func("sqrt", {qpoly_to_expr(parts->rest, x, pool)})});
    // g^(k/2) = (√g)^k for the principal root.
    const mpq_class twice = 2 * k;
    return simplify(pool.pow(root, pool.from_rational(twice)), pool).value;
  });
}

}  // namespace quorvane
