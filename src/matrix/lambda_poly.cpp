#include "matrix/lambda_poly.hpp"

#include <flint/fmpq_poly.h>


namespace quorvane {

namespace {

bool is_literal_zero(const ExprPool& pool, ExprId id) {
  if (const auto* i = std::get_if<node::Integer>(&pool.node(id))) return sgn(i->value.inner) == 0;
  if (const auto* q = std::get_if<node::Rational>(&pool.node(id))) return sgn(q->value.inner) == 0;
  return false;
}

std::vector<mpq_class> poly_coefficients(const fmpq_poly_t p) {
  std::vector<mpq_class> out;
  fmpq_t c;
  fmpq_init(c);
  for (slong i = 0; i < fmpq_poly_length(p); ++i) {
    fmpq_poly_get_coeff_fmpq(c, p, i);
    out.push_back(fmpq_to_mpq(c));
  }
  fmpq_clear(c);
  return out;
}

}  // namespace

ExprId polynomial_in(const std::vector<ExprId>& coeffs, ExprId lambda, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < coeffs.size(); ++i) {
    if (is_literal_zero(pool, coeffs[i])) continue;
    if (i == 0) terms.push_back(coeffs[i]);
    else if (i == 1) terms.push_back(simp(pool.mul({coeffs[i], lambda}), pool));
    else terms.push_back(simp(pool.mul({coeffs[i], pool.pow(lambda, pool.integer_i64(int64_t(i)))}), pool));
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return simp(terms[0], pool);
  return simp(pool.add(std::move(terms)), pool);
}

ExprId rational_polynomial_in(const std::vector<mpq_class>& coeffs, ExprId lambda, ExprPool& pool) {
  std::vector<ExprId> ids;
  for (const mpq_class& c : coeffs) ids.push_back(rational_node(c, pool));
  return polynomial_in(ids, lambda, pool);
}

std::vector<mpq_class> rational_charpoly(const RationalGrid& grid) {
  FmpqMat a(grid, grid.size());
  fmpq_poly_t p;
  fmpq_poly_init(p);
  fmpq_mat_charpoly(p, a.get());
  auto out = poly_coefficients(p);
  fmpq_poly_clear(p);
  return out;
}

std::vector<mpq_class> rational_minpoly(const RationalGrid& grid) {
  FmpqMat a(grid, grid.size());
  fmpq_poly_t p;
  fmpq_poly_init(p);
  fmpq_mat_minpoly(p, a.get());
  fmpq_poly_make_monic(p, p);
  auto out = poly_coefficients(p);
  fmpq_poly_clear(p);
  return out;
}

}  // namespace quorvane
