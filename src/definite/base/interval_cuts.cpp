#include "definite/base/interval_cuts.hpp"

#include "budget/budget.hpp"
#include "poly/puiseux.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// Whether the roots of a polynomial none of whose roots is written out all
// lie outside (lo, hi): each isolating interval is narrowed until it lies on
// one side; false when one lies inside or no narrowing decides it.
bool no_root_inside(const QPoly& rest, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  const ExprId as_expr = qpoly_to_expr(rest, x, pool);
  const auto isolated = real_roots(as_expr, x, pool);
  const auto poly = UniPoly::from_symbolic_cleared(as_expr, x, pool);
  if (!isolated || !poly) return false;
  for (RootInterval r : *isolated) {
    bool outside = false;
    for (uint32_t bits = 16; bits <= 256 && !outside; bits *= 4) {
      budget_poll();
      const ExprId rlo = pool.from_rational(r.lo), rhi = pool.from_rational(r.hi);
      const std::optional<int> top_lo = compare_points(rhi, lo, pool), bottom_hi = compare_points(rlo, hi, pool);
      const std::optional<int> bottom_lo = compare_points(rlo, lo, pool), top_hi = compare_points(rhi, hi, pool);
      if ((top_lo && *top_lo < 0) || (bottom_hi && *bottom_hi > 0)) outside = true;
      else if (bottom_lo && *bottom_lo >= 0 && top_hi && *top_hi <= 0) return false;
      else r = narrow_root(*poly, r, bits);
    }
    if (!outside) return false;
  }
  return true;
}

// Whether the exact point r lies strictly inside (lo, hi); none when undecided.
std::optional<bool> strictly_inside(ExprId r, ExprId lo, ExprId hi, ExprPool& pool) {
  const std::optional<int> above = compare_points(r, lo, pool);
  if (above && *above <= 0) return false;
  const std::optional<int> below = compare_points(hi, r, pool);
  if (below && *below <= 0) return false;
  if (!above || !below) return std::nullopt;
  return true;
}

}  // namespace

// The sign of u − v by the decider, the difference as written (a float bound
// is its exact binary value, which the simplifier might round): exact for
// rationals, balls for the rest, none when undecided. Never a double, so a
// root 10^-27 from a bound (√2 against 141421356237309504880168873/10^26) is
// placed on its side.
std::optional<int> compare_points(ExprId u, ExprId v, ExprPool& pool) {
  return decided_sign(pool.add({u, pool.mul({pool.integer_i32(-1), v})}), pool);
}

// The exact real roots of p strictly inside (lo, hi); none when p has a root
// there that is neither rational nor a root of the quadratic left after the
// rational ones are divided out, or when a root's side of a bound is undecided.
std::optional<std::vector<ExprId>> roots_inside(const QPoly& p, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  std::vector<ExprId> candidates, out;
  QPoly rest = p;
  for (const mpq_class& r : qpoly_rational_roots(p)) {
    while (qpoly_degree(rest) > 0 && sgn(qpoly_eval(rest, r)) == 0) rest = qpoly_quo(rest, QPoly{mpq_class(-r), mpq_class(1)});
    candidates.push_back(pool.from_rational(r));
  }
  if (qpoly_degree(rest) == 2) {
    const mpq_class A = qpoly_coeff(rest, 2), B = qpoly_coeff(rest, 1), C = qpoly_coeff(rest, 0);
    const mpq_class D = B * B - 4 * A * C;
    if (sgn(D) > 0) {
      const ExprId root_d = pool.func("sqrt", {pool.from_rational(D)});
      for (int s : {-1, 1}) {
        const ExprId num = pool.add({pool.from_rational(-B), pool.mul({pool.integer_i32(s), root_d})});
        candidates.push_back(simplify(pool.mul({num, pool.from_rational(1 / (2 * A))}), pool).value);
      }
    }
  } else if (qpoly_degree(rest) > 2 && !no_root_inside(rest, x, lo, hi, pool)) {
    return std::nullopt;
  }
  for (ExprId r : candidates) {
    const std::optional<bool> inside = strictly_inside(r, lo, hi, pool);
    if (!inside) return std::nullopt;
    if (*inside) out.push_back(r);
  }
  return out;
}

// The cuts in ascending order, each once; none when two are not ordered by
// the decider.
std::optional<std::vector<ExprId>> ordered_cuts(std::vector<ExprId> cuts, ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId c : cuts) {
    size_t at = out.size();
    bool equal = false;
    for (size_t i = 0; i < out.size(); ++i) {
      const std::optional<int> s = compare_points(c, out[i], pool);
      if (!s) return std::nullopt;
      if (*s == 0) equal = true;
      if (*s <= 0) {
        at = i;
        break;
      }
    }
    if (!equal) out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), c);
  }
  return out;
}

}  // namespace quorvane
