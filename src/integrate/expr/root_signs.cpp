#include "integrate/expr/root_signs.hpp"

#include <vector>

#include "budget/budget.hpp"
#include "flint/integer.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/structural.hpp"
#include "flint/poly.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"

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

}  // namespace

std::optional<std::vector<mpq_class>> negative_together_points(ExprId u, ExprId v, ExprId x, ExprPool& pool) {
  using Points = std::vector<mpq_class>;
  if (nonnegative_by_form(u, pool) || nonnegative_by_form(v, pool)) return Points{};
  // Two negatives have a negative sum: 1 − d·x and 1 + d·x, whose sum is 2,
  // are never negative together, whatever d.
  if (nonnegative_by_form(simplify_expanded(pool.add({u, v}), pool).value, pool)) return Points{};
  const std::optional<QPoly> pu = expr_to_qpoly(simplify_expanded(u, pool).value, x, pool);
  const std::optional<QPoly> pv = expr_to_qpoly(simplify_expanded(v, pool).value, x, pool);
  if (!pu || !pv) return std::nullopt;
  const QPoly a = qpoly_trimmed(*pu), b = qpoly_trimmed(*pv);
  if (a.empty() || b.empty()) return Points{};  // one of them is 0 everywhere
  if (qpoly_degree(a) > kMaxDegree || qpoly_degree(b) > kMaxDegree) return std::nullopt;
  // Between consecutive real roots of u·v both keep their signs: one point of
  // each stretch decides it.
  const std::optional<std::vector<RootInterval>> roots = roots_of(qpoly_mul(a, b), x);
  if (!roots) return std::nullopt;
  std::vector<mpq_class> points;
  if (roots->empty()) {
    points.emplace_back(0);
  } else {
    points.push_back(roots->front().lo - 1);
    for (std::size_t i = 0; i + 1 < roots->size(); ++i) points.push_back(((*roots)[i].hi + (*roots)[i + 1].lo) / 2);
    points.push_back(roots->back().hi + 1);
  }
  Points out;
  for (const mpq_class& t : points) {
    budget_poll();
    const int su = sgn(qpoly_eval(a, t)), sv = sgn(qpoly_eval(b, t));
    // A point that met a root says nothing of its stretch.
    if (su == 0 || sv == 0) return std::nullopt;
    if (su < 0 && sv < 0) out.push_back(t);
  }
  return out;
}

bool never_negative_together(ExprId u, ExprId v, ExprId x, ExprPool& pool) {
  const std::optional<std::vector<mpq_class>> both = negative_together_points(u, v, x, pool);
  return both && both->empty();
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
