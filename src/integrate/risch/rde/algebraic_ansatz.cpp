/*
 * Turns Y' + f·Y = g into linear equations over Q for the coefficients of a guessed Y, and solves
 * them. AlgAnsatz::make does the costly part once, for the largest degree wanted: it applies the
 * left side to each basis element and stores the matrix. solve then picks the columns of a smaller
 * degree from its own copy of the rows, so one prepared object can serve many degrees.
 * solve_alg_rde_ansatz runs both for a single degree.
 */
#include "integrate/risch/rde/algebraic_ansatz.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "integrate/risch/rde/algebraic_blocks.hpp"
#include "integrate/risch/fields/coefficient_system.hpp"

namespace quorvane {

std::expected<AlgAnsatz, AlgRdeError> AlgAnsatz::make(const AlgField& field, const AlgElem& f, const AlgElem& g,
                                                      const QPoly& e, size_t max_degree, size_t n) {
  if (qpoly_trimmed(e).empty()) fatal("AlgAnsatz: zero denominator");
  // max_degree is compared with the cap before 1 is added to it, so the sum cannot wrap. Past this
  // point unknowns is at least 1, which the division by it below needs.
  if (n == 0 || max_degree >= kMaxAlgAnsatzUnknowns || (max_degree + 1) * n > kMaxAlgAnsatzUnknowns)
    return std::unexpected(AlgRdeError::AnsatzSizeCap);
  AlgAnsatz a(field, f, g);
  a.e_ = qpoly_trimmed(e);
  a.max_degree_ = max_degree;
  a.n_ = n;
  const size_t unknowns = (max_degree + 1) * n;
  // images[u] = L(b(i,k)) = b' + f·b, u = i·(max_degree + 1) + k.
  std::vector<AlgElem> images;
  images.reserve(unknowns);
  // The left side L is linear over Q, so L(Σ c·b) = Σ c·L(b) and these images become the matrix
  // columns.
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k <= max_degree; ++k) {
      budget_poll();
      const AlgElem b = ansatz_basis_element(field, i, k, a.e_);
      images.push_back(field.add(field.derivative(b), field.mul(f, b)));
    }
  // Per y^j: the numerators over the common denominator, then one equation per power of x.
  std::vector<std::vector<QPoly>> numerators(n);
  std::vector<QPoly> rhs_numerators(n);
  size_t total_rows = 0;
  for (size_t j = 0; j < n; ++j) {
    std::vector<RatFn> column;
    column.reserve(unknowns + 1);
    for (const AlgElem& im : images) column.push_back(alg_coeff(im, j));
    column.push_back(alg_coeff(g, j));
    // g's coefficient is part of the column, so multiplying by l clears both sides of the equation
    // at once and leaves its solutions unchanged.
    QPoly l = poly_one();
    for (const RatFn& r : column) {
      budget_poll();
      l = qpoly_lcm(l, r.den);
    }
    numerators[j] = numerators_over_common_denominator(column, l);
    rhs_numerators[j] = std::move(numerators[j].back());
    numerators[j].pop_back();
    size_t length = rhs_numerators[j].size();
    for (const QPoly& p : numerators[j]) length = std::max(length, p.size());
    total_rows += length;
    // Dividing the cap instead of multiplying the row count gives the same test without a large
    // product: 512 unknowns allow 2048 rows.
    if (total_rows > kMaxAlgAnsatzEntries / unknowns) return std::unexpected(AlgRdeError::AnsatzSizeCap);
  }
  for (size_t j = 0; j < n; ++j) {
    size_t length = rhs_numerators[j].size();
    for (const QPoly& p : numerators[j]) length = std::max(length, p.size());
    for (size_t m = 0; m < length; ++m) {
      budget_poll();
      std::vector<mpq_class> row(unknowns);
      for (size_t u = 0; u < unknowns; ++u) row[u] = qpoly_coeff(numerators[j][u], int64_t(m));
      a.rows_.push_back(std::move(row));
      a.rhs_.push_back(qpoly_coeff(rhs_numerators[j], int64_t(m)));
    }
  }
  return a;
}

AlgAnsatzResult AlgAnsatz::solve(size_t degree) const {
  if (degree > max_degree_) fatal("AlgAnsatz::solve: degree beyond the prepared system");
  const size_t width = degree + 1;
  std::vector<std::vector<mpq_class>> rows;
  rows.reserve(rows_.size());
  for (const auto& full : rows_) {
    budget_poll();
    std::vector<mpq_class> row(width * n_);
    // Leaving out a column sets its unknown to zero, while every row stays, since powers of x that
    // only the dropped columns could reach must still match g. With max_degree_ 6 and degree 1,
    // the entries 14 and 15 of i = 2 move to 4 and 5.
    for (size_t i = 0; i < n_; ++i)
      for (size_t k = 0; k < width; ++k) row[i * width + k] = full[i * (max_degree_ + 1) + k];
    rows.push_back(std::move(row));
  }
  const auto c = solve_linear_system_q(std::move(rows), rhs_, width * n_);
  if (!c) return RdeNoSolution{};
  // Y's coefficient of y^i is (Σ_k c(i,k)·x^k)/E.
  AlgElem y(n_);
  for (size_t i = 0; i < n_; ++i)
    y[i] = RatFn::make(QPoly((*c).begin() + ptrdiff_t(i * width), (*c).begin() + ptrdiff_t((i + 1) * width)), e_);
  // Adding the zero element reduces y modulo q; g gets the same treatment below, so that the
  // comparison is between reduced forms.
  y = field_->add(y, {});
  const AlgElem lhs = field_->add(field_->derivative(y), field_->mul(*f_, y));
  // A candidate that fails here has its own result, because it says nothing about whether a
  // solution exists.
  if (lhs != field_->add(*g_, {})) return AlgAnsatzCheckFailed{};
  return AlgRdeSolved{std::move(y)};
}

std::expected<AlgAnsatzResult, AlgRdeError> solve_alg_rde_ansatz(const AlgField& field, const AlgElem& f,
                                                                  const AlgElem& g, const QPoly& e, size_t degree,
                                                                  size_t n) {
  auto a = AlgAnsatz::make(field, f, g, e, degree, n);
  if (!a) return std::unexpected(a.error());
  return a->solve(degree);
}

}  // namespace quorvane
