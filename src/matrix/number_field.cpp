/*
 * Carries out matrix products, elimination, kernels and ranks on entries that are rational
 * polynomials taken modulo f_. Entries are expected as remainders, so that a zero of the field is
 * the zero polynomial and is_zero can choose pivots. rref does the elimination from which kernel
 * and rank_of read their answers, and at_root turns a finished element into an expression.
 */
#include "matrix/number_field.hpp"

#include "matrix/elimination.hpp"
#include "matrix/matrix.hpp"
#include "matrix/matrix_errors.hpp"

namespace quorvane::normal_form {

NumberField::Elem NumberField::inv(const Elem& a) const {
  // From s·a + t·f_ = g, s is the inverse modulo f_ when g is 1, which needs a to be nonzero
  // modulo f_. With f_ = x² − 2 and a = x, s is x/2.
  auto [s, t, g] = RatUniPoly::xgcd(a, f_);
  return reduce(s);
}

NumberField::Mat NumberField::matmul(const Mat& a, const Mat& b) const {
  const size_t n = a.size(), k = b.size(), m = b.empty() ? 0 : b[0].size();
  Mat r(n, Vec(m));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < m; ++j) {
      // Products are summed unreduced and divided by f_ once per entry.
      Elem s;
      for (size_t t = 0; t < k; ++t)
        if (!a[i][t].is_zero() && !b[t][j].is_zero()) s = add(s, RatUniPoly::mul(a[i][t], b[t][j]));
      r[i][j] = reduce(s);
    }
  return r;
}

NumberField::Vec NumberField::apply(const Mat& a, const Vec& v) const {
  Vec r(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    Elem s;
    for (size_t t = 0; t < v.size(); ++t)
      if (!a[i][t].is_zero() && !v[t].is_zero()) s = add(s, RatUniPoly::mul(a[i][t], v[t]));
    r[i] = reduce(s);
  }
  return r;
}

std::expected<std::vector<size_t>, BudgetError> NumberField::rref(Mat& a, size_t cols) const {
  const size_t rows = a.size();
  std::vector<size_t> pivots;
  size_t r = 0;
  for (size_t c = 0; c < cols && r < rows; ++c) {
    size_t i = r;
    while (i < rows && a[i][c].is_zero()) ++i;
    // No pivot in this column: r stays put, so the next column searches the same rows.
    if (i == rows) continue;
    std::swap(a[i], a[r]);
    const Elem p = inv(a[r][c]);
    for (Elem& x : a[r]) x = mul(x, p);
    for (size_t k = 0; k < rows; ++k) {
      if (k == r || a[k][c].is_zero()) continue;
      if (auto b = budget_step()) return std::unexpected(*b);
      // Copied because the loop below overwrites a[k][c] when j reaches c.
      const Elem f = a[k][c];
      for (size_t j = 0; j < cols; ++j)
        if (!a[r][j].is_zero()) a[k][j] = sub(a[k][j], mul(f, a[r][j]));
    }
    pivots.push_back(c);
    ++r;
  }
  return pivots;
}

std::expected<std::vector<NumberField::Vec>, BudgetError> NumberField::kernel(Mat a, size_t cols) const {
  auto pivots = rref(a, cols);
  if (!pivots) return std::unexpected(pivots.error());
  return kernel_from_rref<Elem>(a, cols, *pivots, Elem{}, RatUniPoly::constant(1),
                                [](const Elem& x) { return RatUniPoly::sub(Elem{}, x); });
}

std::expected<size_t, BudgetError> NumberField::rank_of(const std::vector<Vec>& vectors) const {
  if (vectors.empty()) return 0;
  // rref works in place, so it gets a copy; the width comes from the first vector.
  Mat a = vectors;
  auto pivots = rref(a, a[0].size());
  if (!pivots) return std::unexpected(pivots.error());
  return pivots->size();
}

ExprId NumberField::at_root(const Elem& e, ExprId alpha, ExprPool& pool) const {
  std::vector<ExprId> terms;
  for (size_t k = 0; k < e.coeffs.size(); ++k) {
    if (sgn(e.coeffs[k]) == 0) continue;
    const ExprId c = rational_node(e.coeffs[k], pool);
    if (k == 0) terms.push_back(c);
    else if (k == 1) terms.push_back(pool.mul({c, alpha}));
    else terms.push_back(pool.mul({c, pool.pow(alpha, pool.integer_i64(int64_t(k)))}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return simp_expanded(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool);
}

}  // namespace quorvane::normal_form
