/*
 * Fits y' + f·y = g by trial: denominators are built from those of f and g, and for each one a
 * numerator with rational constants is sought through a linear system. The trials run from the
 * denominator 1 towards larger products, and the first y that satisfies the equation is returned.
 * rde_degree_bound only suggests a degree in x; solve_tower_rde clamps it.
 */
#include "integrate/risch/rde/tower.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/risch/fields/coefficient_system.hpp"
#include "integrate/risch/tower/system.hpp"

namespace quorvane {

// Multiplies the θ-denominator by the lcm of the x-denominators of the coefficients: t = 1/(x·θ)
// gives x·θ.
TExpr full_denominator(const TExpr& t) {
  QPoly l{mpq_class(1)};
  for (const RatFn& c : t.num) l = poly_lcm_tower(l, c.den);
  for (const RatFn& c : t.den) l = poly_lcm_tower(l, c.den);
  const TExpr d = TExpr::make(t.den, {RatFn::from_int(1)});
  return TExpr::make(tpoly_mul(d.num, {RatFn::from_poly(l)}), {RatFn::from_int(1)});
}

std::vector<TExpr> rde_candidate_denominators(const TExpr& f, const TExpr& g) {
  const TExpr fg = full_denominator(g), ff = full_denominator(f);
  const TExpr fg2 = TExpr::mul(fg, fg), fgff = TExpr::mul(fg, ff);
  const TExpr all[] = {TExpr::from_ratfn(RatFn::from_int(1)), fg, ff, fgff, fg2, TExpr::mul(fg2, ff),
                       TExpr::mul(fgff, ff)};
  std::vector<TExpr> out;
  // Only neighbours are compared, so a repeat further apart stays and costs one more solve. If f
  // and g have no denominators, all seven are 1 and one remains.
  for (const TExpr& c : all)
    if (out.empty() || !(out.back() == c)) out.push_back(c);
  return out;
}

// Highest x-degree found in p and q, plus a, plus 2, with negative parts counted as 0: degree 3
// and a = 1 give 6.
int64_t rde_degree_bound(const TExpr& p, const TExpr& q, int64_t a) {
  int64_t e = -1;
  for (const TExpr* t : {&p, &q})
    for (const TPoly* l : {&t->num, &t->den})
      for (const RatFn& c : *l) e = std::max({e, qpoly_degree(c.num), qpoly_degree(c.den)});
  return std::max<int64_t>(e, 0) + std::max<int64_t>(a, 0) + 2;
}

template <class Level>
std::optional<TExpr> solve_tower_rde(const RatFn& w, const TExpr& f, const TExpr& g, bool use_bound, uint64_t bound) {
  // Without use_bound the argument bound is ignored and N is 5; with it, 60 would become 48.
  const uint64_t n = use_bound ? std::min(std::max(bound, kAnsatzMinXDegree), kAnsatzMaxXDegree) : kAnsatzMinXDegree;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t i = 0; i <= kAnsatzThetaDegree; ++i)
    for (uint32_t j = 0; j <= n; ++j) pairs.emplace_back(i, j);
  for (const TExpr& d : rde_candidate_denominators(f, g)) {
    budget_poll();
    if (d.is_zero()) continue;
    const TExpr inv = TExpr::make(d.den, d.num);
    const std::vector<TExpr> basis = tower_monomial_terms(pairs, 1, inv);
    std::vector<TExpr> images;
    images.reserve(basis.size());
    for (const TExpr& b : basis) images.push_back(TExpr::add(texpr_derivative<Level>(w, b), TExpr::mul(f, b)));
    RationalSystem sys = coefficient_equations(images, g);
    const auto c = solve_linear_system_q(std::move(sys.rows), std::move(sys.rhs), basis.size());
    if (!c) continue;
    TExpr y;
    for (size_t k = 0; k < basis.size(); ++k)
      if (sgn((*c)[k]) != 0) y = TExpr::add(y, TExpr::mul(TExpr::from_ratfn(RatFn::from_rational((*c)[k])), basis[k]));
    // The sum is tested in the equation itself, so acceptance does not rest on how the linear
    // system was set up.
    if (TExpr::add(texpr_derivative<Level>(w, y), TExpr::mul(f, y)) == g) return y;
  }
  return std::nullopt;
}

template std::optional<TExpr> solve_tower_rde<ExpLevel>(const RatFn&, const TExpr&, const TExpr&, bool, uint64_t);
template std::optional<TExpr> solve_tower_rde<LogLevel>(const RatFn&, const TExpr&, const TExpr&, bool, uint64_t);

}  // namespace quorvane
