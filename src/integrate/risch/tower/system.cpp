/*
 * Builds linear equations over Q for the unknown constants of Σ c_k·e_k = g by clearing
 * denominators twice, first in θ and then in x for each power of θ. A row holds one coefficient
 * per e_k in input order and shares its index with its entry in rhs. The stacked form repeats this
 * for each component with the same unknowns.
 */
#include "integrate/risch/tower/system.hpp"

#include <algorithm>
#include <iterator>

#include "budget/budget.hpp"
#include "integrate/risch/fields/coefficient_system.hpp"

namespace quorvane {

// A zero operand is passed over because the product would be 0 and the other factor lost. For x
// and x² + x the gcd is x, which leaves x² + x up to a constant.
QPoly poly_lcm_tower(const QPoly& a, const QPoly& b) {
  if (qpoly_trimmed(a).empty()) return b;
  if (qpoly_trimmed(b).empty()) return a;
  return qpoly_quo(qpoly_mul(a, b), qpoly_gcd(a, b));
}

TPoly tpoly_lcm(const TPoly& a, const TPoly& b) {
  // Zero is recognised only as an empty list; nothing is trimmed first.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return tpoly_quo(tpoly_mul(a, b), tpoly_gcd(a, b));
}

RationalSystem coefficient_equations(const std::vector<TExpr>& images, const TExpr& g) {
  TPoly d{RatFn::from_int(1)};
  for (const TExpr& e : images) d = tpoly_lcm(d, e.den);
  d = tpoly_lcm(d, g.den);
  std::vector<TPoly> p;
  p.reserve(images.size());
  size_t t_len = 0;
  for (const TExpr& e : images) {
    // For images 1/θ and x with g = 1/θ + x, d = θ gives 1 and x·θ against 1 + x·θ, so the rows
    // are (1, 0 | 1), (0, 0 | 0) and (0, 1 | 1).
    p.push_back(tpoly_mul(e.num, tpoly_quo(d, e.den)));
    t_len = std::max(t_len, p.back().size());
  }
  const TPoly gp = tpoly_mul(g.num, tpoly_quo(d, g.den));
  t_len = std::max(t_len, gp.size());
  const RatFn zero;
  RationalSystem sys;
  for (size_t t = 0; t < t_len; ++t) {
    budget_poll();
    auto coeff = [&](const TPoly& q) -> const RatFn& { return t < q.size() ? q[t] : zero; };
    // The multiplier has to cover g too, since both sides of a row must be scaled alike.
    QPoly l{mpq_class(1)};
    for (const TPoly& q : p) l = poly_lcm_tower(l, coeff(q).den);
    l = poly_lcm_tower(l, coeff(gp).den);
    std::vector<QPoly> qs;
    qs.reserve(p.size());
    size_t s_len = 0;
    for (const TPoly& q : p) {
      qs.push_back(qpoly_mul(coeff(q).num, qpoly_quo(l, coeff(q).den)));
      s_len = std::max(s_len, qs.back().size());
    }
    const QPoly h = qpoly_mul(coeff(gp).num, qpoly_quo(l, coeff(gp).den));
    s_len = std::max(s_len, h.size());
    for (size_t s = 0; s < s_len; ++s) {
      std::vector<mpq_class> row;
      row.reserve(qs.size());
      for (const QPoly& q : qs) row.push_back(qpoly_coeff(q, int64_t(s)));
      sys.rows.push_back(std::move(row));
      sys.rhs.push_back(qpoly_coeff(h, int64_t(s)));
    }
  }
  return sys;
}

RationalSystem stacked_coefficient_equations(const std::vector<std::vector<TExpr>>& columns,
                                             const std::vector<TExpr>& target, size_t m) {
  const TExpr zero;
  auto at = [&](const std::vector<TExpr>& v, size_t b) -> const TExpr& { return b < v.size() ? v[b] : zero; };
  RationalSystem out;
  for (size_t b = 0; b < m; ++b) {
    std::vector<TExpr> images;
    images.reserve(columns.size());
    for (const auto& col : columns) images.push_back(at(col, b));
    RationalSystem part = coefficient_equations(images, at(target, b));
    std::move(part.rows.begin(), part.rows.end(), std::back_inserter(out.rows));
    std::move(part.rhs.begin(), part.rhs.end(), std::back_inserter(out.rhs));
  }
  return out;
}

}  // namespace quorvane
