/*
 * Looks for Y with Y' + f·Y = g over a radical extension y^n = u by one of two routes. If f
 * involves y, the n components depend on each other and are found together from one linear system
 * over Q per candidate denominator. If f does not, the equation splits into one per power of y,
 * and solve_tower_rde takes them one at a time. Either way the assembled Y is put back into the
 * equation before it is returned.
 */
#include "integrate/risch/rde/radical.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/risch/fields/coefficient_system.hpp"
#include "integrate/risch/tower/system.hpp"

namespace quorvane {

namespace {

int64_t ratfn_degree(const RatFn& r) { return std::max(qpoly_degree(r.num), qpoly_degree(r.den)); }

// The largest x-degree among the coefficients on both sides of the fraction; the start value −1 is
// raised to 0 by the caller.
int64_t texpr_x_degree(const TExpr& t) {
  int64_t e = -1;
  for (const TPoly* l : {&t.num, &t.den})
    for (const RatFn& c : *l) e = std::max(e, ratfn_degree(c));
  return e;
}

// Y' + A·Y, dense.
template <class Level>
std::optional<RadicalElem> apply(const RatFn& w, const TExpr& u, size_t n, const RadicalElem& a, const RadicalElem& y) {
  auto d = dense_radical_derivative<Level>(w, u, n, y);
  if (!d) return std::nullopt;
  const RadicalElem p = dense_radical_mul(u, n, a, y);
  for (size_t c = 0; c < n; ++c) (*d)[c] = TExpr::add((*d)[c], p[c]);
  return d;
}

}  // namespace

// Y ↦ Y' + A·Y is linear over Q, so it is enough to apply it to the basis vectors x^j·θ^i·y^k/d
// and ask which rational combination of the images equals B.
template <class Level>
std::optional<RadicalElem> solve_coupled_radical_rde(const RatFn& w, size_t n, const TExpr& u, const RadicalElem& a_in,
                                                     const RadicalElem& b_in) {
  // The logarithmic derivative of u taken below needs u ≠ 0.
  if (n < 2 || u.is_zero()) return std::nullopt;
  if (a_in.size() > n || b_in.size() > n) fatal("solve_coupled_radical_rde: more coefficients than the degree");
  int64_t e = texpr_x_degree(u);
  for (const RadicalElem* v : {&a_in, &b_in})
    for (const TExpr& t : *v) e = std::max(e, texpr_x_degree(t));
  // The largest x-degree in the inputs, plus that of w, plus 2, then clamped to 5…48: degree 1
  // throughout gives 1 + 1 + 2 = 4, which becomes 5.
  const uint64_t n0 = uint64_t(std::max<int64_t>(e, 0) + std::max<int64_t>(ratfn_degree(w), 0) + 2);
  const uint64_t nx = std::min(std::max(n0, kAnsatzMinXDegree), kAnsatzMaxXDegree);
  const RadicalElem a = radical_to_dense(n, a_in), b = radical_to_dense(n, b_in);
  // The sums only gather denominators for the candidate list.
  TExpr s = TExpr::add(u, *texpr_log_derivative<Level>(w, u)), t;
  for (const TExpr& c : a) s = TExpr::add(s, c);
  for (const TExpr& c : b) {
    s = TExpr::add(s, c);
    t = TExpr::add(t, c);
  }
  std::vector<UnitSlot> triples;
  // The number of unknowns is n·4·(nx + 1): n = 2 and nx = 5 give 48 columns, so nx drives the
  // cost of each solve.
  for (size_t k = 0; k < n; ++k)
    for (uint32_t i = 0; i <= kAnsatzThetaDegree; ++i)
      for (uint32_t j = 0; j <= nx; ++j) triples.push_back({k, i, j});
  for (const TExpr& d : rde_candidate_denominators(s, t)) {
    budget_poll();
    if (d.is_zero()) continue;
    // Swapping the two sides gives 1/d, which is why a zero d is skipped first.
    const TExpr inv = TExpr::make(d.den, d.num);
    const auto basis = tower_monomial_unit_vectors(triples, 1, inv, n);
    std::vector<RadicalElem> images;
    images.reserve(basis.size());
    for (const auto& v : basis) images.push_back(*apply<Level>(w, u, n, a, v));
    RationalSystem sys = stacked_coefficient_equations(images, b, n);
    const auto c = solve_linear_system_q(std::move(sys.rows), std::move(sys.rhs), basis.size());
    // An inconsistent system rules out this denominator within these degrees only, so the next one
    // is tried.
    if (!c) continue;
    RadicalElem y(n);
    // Column k of the system belongs to basis[k], so the order of triples must not change between
    // building and reading back.
    for (size_t k = 0; k < basis.size(); ++k) {
      if (sgn((*c)[k]) == 0) continue;
      const TExpr ck = TExpr::from_ratfn(RatFn::from_rational((*c)[k]));
      for (size_t comp = 0; comp < n; ++comp)
        if (!basis[k][comp].is_zero()) y[comp] = TExpr::add(y[comp], TExpr::mul(ck, basis[k][comp]));
    }
    if (*apply<Level>(w, u, n, a, y) == b) return y;
  }
  return std::nullopt;
}

template <class Level>
std::optional<RadicalElem> solve_radical_rde(const RadicalExt& ext, const RadicalElem& f_in, const RadicalElem& g_in) {
  const size_t n = size_t(ext.n);
  const RadicalElem f = radical_trimmed(f_in), g = radical_trimmed(g_in);
  RadicalElem y;
  // After trimming, two or more entries mean that f involves y, and multiplying by f then mixes
  // the powers of y.
  if (f.size() >= 2) {
    auto s = solve_coupled_radical_rde<Level>(ext.w, n, ext.a, radical_to_dense(n, f), radical_to_dense(n, g));
    if (!s) return std::nullopt;
    y = radical_trimmed(std::move(*s));
  } else {
    const auto l = texpr_log_derivative<Level>(ext.w, ext.a);
    if (!l) return std::nullopt;
    TExpr f0;
    if (!f.empty()) f0 = f[0];
    const int64_t dw = ratfn_degree(ext.w);
    y.resize(g.size());
    for (size_t i = 0; i < g.size(); ++i) {
      if (g[i].is_zero()) continue;
      // From y^n = u follows D(y^i) = (i/n)·(u'/u)·y^i, so power i gets that extra term beside
      // f_0. For n = 2, u = x and i = 1 the coefficient is f_0 + 1/(2x).
      const TExpr fi = i == 0 ? f0 : TExpr::add(f0, TExpr::mul(texpr_ratio(n, i), *l));
      const int64_t nb = rde_degree_bound(fi, g[i], dw);
      auto s = solve_tower_rde<Level>(ext.w, fi, g[i], true, uint64_t(nb));
      // A missing component leaves the whole Y incomplete, so the other powers are not tried.
      if (!s) return std::nullopt;
      y[i] = std::move(*s);
    }
    y = radical_trimmed(std::move(y));
  }
  const RadicalElem v = radical_add(radical_derivative<Level>(ext, y), radical_mul(ext, f, y));
  if (!radical_elem_eq(v, g)) return std::nullopt;
  return y;
}

// The header declares these instantiations extern, so they have to be emitted here; another level
// type would need its own pair.
template std::optional<RadicalElem> solve_coupled_radical_rde<ExpLevel>(const RatFn&, size_t, const TExpr&,
                                                                       const RadicalElem&, const RadicalElem&);
template std::optional<RadicalElem> solve_coupled_radical_rde<LogLevel>(const RatFn&, size_t, const TExpr&,
                                                                       const RadicalElem&, const RadicalElem&);
template std::optional<RadicalElem> solve_radical_rde<ExpLevel>(const RadicalExt&, const RadicalElem&,
                                                               const RadicalElem&);
template std::optional<RadicalElem> solve_radical_rde<LogLevel>(const RadicalExt&, const RadicalElem&,
                                                               const RadicalElem&);

}  // namespace quorvane
