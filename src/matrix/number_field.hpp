#pragma once
// Exact linear algebra over a number field Q[x]/(f), f monic irreducible:
// eigenvectors and Jordan chains of a rational matrix are computed once per
// irreducible factor of its characteristic polynomial and then written out
// at each root of that factor. An identity proven here holds at every root.
#include <expected>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"
#include "matrix/rat_uni_poly.hpp"

namespace quorvane::normal_form {

class NumberField {
 public:
  explicit NumberField(RatUniPoly modulus) : f_(std::move(modulus)) {}
  using Elem = RatUniPoly;
  using Vec = std::vector<Elem>;
  using Mat = std::vector<Vec>;

  Elem reduce(const Elem& a) const { return RatUniPoly::divrem(a, f_).second; }
  Elem add(const Elem& a, const Elem& b) const { return RatUniPoly::add(a, b); }
  Elem sub(const Elem& a, const Elem& b) const { return RatUniPoly::sub(a, b); }
  Elem mul(const Elem& a, const Elem& b) const { return reduce(RatUniPoly::mul(a, b)); }
  Elem inv(const Elem& a) const;
  Elem generator() const { return reduce(RatUniPoly::x()); }
  size_t degree() const { return size_t(f_.degree()); }

  Mat matmul(const Mat& a, const Mat& b) const;
  Vec apply(const Mat& a, const Vec& v) const;
  // Reduced row echelon form in place; the pivot columns.
  std::expected<std::vector<size_t>, BudgetError> rref(Mat& a, size_t cols) const;
  std::expected<std::vector<Vec>, BudgetError> kernel(Mat a, size_t cols) const;
  std::expected<size_t, BudgetError> rank_of(const std::vector<Vec>& vectors) const;

  // Σ c_k·α^k at the root α, simplified.
  ExprId at_root(const Elem& e, ExprId alpha, ExprPool& pool) const;

 private:
  RatUniPoly f_;
};

}  // namespace quorvane::normal_form
