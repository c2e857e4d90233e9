/*
 * Supplies the algebra on K = Q(x)[y]/(q) from which differential equations over K are turned into
 * systems over Q(x) or Q. One group reads the shape of q and the coefficients of elements; another
 * builds basis elements, the matrix form of the equation and numerators over a shared denominator.
 * The last two functions work on matrices, giving determinant values at points and a bound on
 * eigenvalues.
 */
#include "integrate/risch/rde/algebraic_blocks.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"

namespace quorvane {

// Zero coefficients at the top of q are passed over. A constant, zero or empty q gives 0, which
// solve_alg_rde reports as malformed input.
size_t alg_field_degree(const AlgField& field) {
  for (size_t k = field.q.size(); k-- > 0;)
    if (!qpoly_trimmed(field.q[k].num).empty()) return k;
  return 0;
}

// The P of q = y^n − P with n ≥ 2; another shape of q gives none. For y³ − x, q[0] is −x and the
// result is x.
std::optional<QPoly> alg_field_radicand(const AlgField& field) {
  const size_t n = alg_field_degree(field);
  if (n < 2 || field.q.size() != n + 1 || field.q[n] != RatFn::from_int(1)) return std::nullopt;
  for (size_t k = 1; k < n; ++k)
    if (!field.q[k].is_zero()) return std::nullopt;
  if (qpoly_degree(field.q[0].den) != 0) return std::nullopt;
  return qpoly_scale(field.q[0].num, -1);
}

// An element may hold fewer than n coefficients, and the absent ones count as zero.
RatFn alg_coeff(const AlgElem& a, size_t j) { return j < a.size() ? a[j] : RatFn{}; }

// With Y = Σ u_i·y^i the equation reads u' + A·u = b, where column i of A holds the coefficients
// of (y^i)' + f·y^i. For y² = x and f = 0, y' = y/(2x), so A is diagonal with entries 0 and
// 1/(2x).
AlgRdeSystem alg_rde_system(const AlgField& field, const AlgElem& f, const AlgElem& g, size_t n) {
  AlgRdeSystem s{std::vector<std::vector<RatFn>>(n, std::vector<RatFn>(n)), std::vector<RatFn>(n)};
  AlgElem yi = field.from_int(1);
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    const AlgElem column = field.add(field.derivative(yi), field.mul(f, yi));
    for (size_t k = 0; k < n; ++k) s.a[k][i] = alg_coeff(column, k);
    yi = field.mul(yi, AlgField::generator());
  }
  for (size_t k = 0; k < n; ++k) s.b[k] = alg_coeff(g, k);
  return s;
}

QPoly qpoly_monomial(uint64_t n) {
  if (n >= kMaxDenseLength) fatal("qpoly_monomial: degree beyond the size limit");
  QPoly p(size_t(n) + 1);
  p.back() = 1;
  return p;
}

RatFn ratfn_times_x_power(const RatFn& r, int64_t c) {
  if (c >= 0) return RatFn::make(qpoly_mul(r.num, qpoly_monomial(uint64_t(c))), r.den);
  return RatFn::make(r.num, qpoly_mul(r.den, qpoly_monomial(uint64_t(-c))));
}

AlgElem ansatz_basis_element(const AlgField& field, size_t i, uint64_t k, const QPoly& e) {
  AlgElem b(i + 1);
  b[i] = RatFn::make(qpoly_monomial(k), e);
  return field.add(b, {});
}

// l must be a multiple of each nonzero fraction's denominator, as the quotient drops any
// remainder. Over l = x² + x, 1/x and 3/(x + 1) give x + 1 and 3x.
std::vector<QPoly> numerators_over_common_denominator(const std::vector<RatFn>& fractions, const QPoly& l) {
  std::vector<QPoly> out;
  out.reserve(fractions.size());
  for (const RatFn& r : fractions) {
    budget_poll();
    out.push_back(r.is_zero() ? QPoly{} : qpoly_mul(r.num, qpoly_quo(l, r.den)));
  }
  return out;
}

std::vector<mpq_class> det_values_at_points(const std::vector<std::vector<QPoly>>& p,
                                            const std::vector<mpq_class>& points) {
  const size_t n = p.size();
  for (const auto& row : p)
    if (row.size() < n) fatal("det_values_at_points: row shorter than the dimension");
  std::vector<mpq_class> out;
  out.reserve(points.size());
  for (const mpq_class& x : points) {
    budget_poll();
    QMatrix m(n, std::vector<mpq_class>(n));
    for (size_t r = 0; r < n; ++r)
      for (size_t s = 0; s < n; ++s) m[r][s] = qpoly_eval(p[r][s], x);
    // The determinant of the empty matrix is 1, the empty product.
    out.push_back(n == 0 ? mpq_class(1) : q_matrix_det(m));
  }
  return out;
}

mpq_class eigenvalue_norm_bound(const QMatrix& m) {
  if (m.empty()) return 0;
  std::vector<mpq_class> rows(m.size()), cols(m[0].size());
  for (size_t r = 0; r < m.size(); ++r) {
    budget_poll();
    if (m[r].size() != cols.size()) fatal("eigenvalue_norm_bound: rows of different lengths");
    for (size_t c = 0; c < cols.size(); ++c) {
      const mpq_class v = abs(m[r][c]);
      rows[r] += v;
      cols[c] += v;
    }
  }
  // The largest absolute row sum and the largest absolute column sum each bound every |λ|, so the
  // smaller one does too. For rows (1, 2) and (0, 3) they are 3 and 5, and the result 3 is the
  // larger eigenvalue.
  return std::min(*std::max_element(rows.begin(), rows.end()), *std::max_element(cols.begin(), cols.end()));
}

}  // namespace quorvane
