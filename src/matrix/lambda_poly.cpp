/*
 * Converts between coefficient lists and expressions in λ, and reads such lists from the
 * polynomials FLINT computes for a rational matrix. A list index is the exponent throughout, so
 * lists from the matrix functions can go straight to rational_polynomial_in, which turns the
 * numbers into nodes and hands them to polynomial_in.
 */
#include "matrix/lambda_poly.hpp"

#include <flint/fmpq_poly.h>


namespace quorvane {

namespace {

// Only number nodes count. A symbolic coefficient that merely equals zero gives false and is left
// to the simplifier.
bool is_literal_zero(const ExprPool& pool, ExprId id) {
  if (const auto* i = std::get_if<node::Integer>(&pool.node(id))) return sgn(i->value.inner) == 0;
  if (const auto* q = std::get_if<node::Rational>(&pool.node(id))) return sgn(q->value.inner) == 0;
  return false;
}

// Inner zeros are kept so that positions match exponents: λ² − 2 gives −2, 0, 1. The zero
// polynomial has length 0 and gives an empty list.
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
  // Number coefficients already give the canonical sum of monomials; only
  // symbolic ones need the simplifier.
  bool numeric = true;
  for (ExprId c : coeffs) numeric &= pool.kind(c) == NodeKind::Integer || pool.kind(c) == NodeKind::Rational;
  const ExprId one = pool.integer_i32(1);
  std::vector<ExprId> terms;
  for (size_t i = 0; i < coeffs.size(); ++i) {
    if (is_literal_zero(pool, coeffs[i])) continue;
    const ExprId power = i == 0 ? one : i == 1 ? lambda : pool.pow(lambda, pool.integer_i64(int64_t(i)));
    // A coefficient of 1 adds no factor, so −2, 0, 1 builds the terms −2 and λ^2.
    ExprId term = i == 0 ? coeffs[i] : coeffs[i] == one ? power : pool.mul({coeffs[i], power});
    terms.push_back(numeric ? term : simp(term, pool));
  }
  if (terms.empty()) return pool.integer_i32(0);
  const ExprId sum = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  return numeric ? sum : simp(sum, pool);
}

ExprId rational_polynomial_in(const std::vector<mpq_class>& coeffs, ExprId lambda, ExprPool& pool) {
  std::vector<ExprId> ids;
  for (const mpq_class& c : coeffs) ids.push_back(rational_node(c, pool));
  return polynomial_in(ids, lambda, pool);
}

std::vector<mpq_class> rational_charpoly(const FmpqMat& a) {
  fmpq_poly_t p;
  charge_rational_matrix_call(a, RationalMatrixCall::Charpoly);
  fmpq_poly_init(p);
  fmpq_mat_charpoly(p, a.get());
  auto out = poly_coefficients(p);
  fmpq_poly_clear(p);
  return out;
}

std::vector<mpq_class> rational_minpoly(const FmpqMat& a) {
  fmpq_poly_t p;
  // The minimal polynomial is charged as a characteristic polynomial call, before the work starts.
  charge_rational_matrix_call(a, RationalMatrixCall::Charpoly);
  fmpq_poly_init(p);
  fmpq_mat_minpoly(p, a.get());
  fmpq_poly_make_monic(p, p);
  auto out = poly_coefficients(p);
  fmpq_poly_clear(p);
  return out;
}

}  // namespace quorvane
