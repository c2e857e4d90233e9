/*
 * Rebuilds exact polynomials and fractions as pool expressions, each level using the one below:
 * fractions in n become the coefficients of polynomials in k, and two of those form a full
 * quotient. Zero coefficients are left out.
 */
#include "holonomic/to_expr.hpp"

namespace quorvane::holonomic {

namespace {

// c * var^i with the conventions of the four conversions: c alone for i = 0,
// c*var for i = 1, c*var^i above.
ExprId term(ExprPool& pool, ExprId c, ExprId var, size_t i) {
  if (i == 0) return c;
  if (i == 1) return pool.mul({c, var});
  return pool.mul({c, pool.pow(var, pool.integer_i64(int64_t(i)))});
}

// An empty list is the zero polynomial and gives 0; a single term is returned bare, without a sum
// node around it.
ExprId sum_of(ExprPool& pool, std::vector<ExprId> terms) {
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace

ExprId ratunipoly_to_expr(ExprPool& pool, ExprId var, const QPoly& p) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != 0) terms.push_back(term(pool, pool.from_rational(p[i]), var, i));
  return sum_of(pool, std::move(terms));
}

ExprId ratunifrac_to_expr(ExprPool& pool, ExprId var, const RatUniFrac& f) {
  const ExprId num = ratunipoly_to_expr(pool, var, f.num);
  // A denominator of exactly 1 is dropped, so polynomials come out without a trailing power of -1.
  if (f.den.size() == 1 && f.den[0] == 1) return num;
  return pool.mul({num, pool.pow(ratunipoly_to_expr(pool, var, f.den), pool.integer_i32(-1))});
}

ExprId qnpoly_to_expr(ExprPool& pool, ExprId n, ExprId k, const QnPoly& p) {
  std::vector<ExprId> terms;
  for (size_t j = 0; j < p.c.size(); ++j)
    if (!p.c[j].is_zero()) terms.push_back(term(pool, ratunifrac_to_expr(pool, n, p.c[j]), k, j));
  return sum_of(pool, std::move(terms));
}

ExprId qnkfrac_to_expr(ExprPool& pool, ExprId n, ExprId k, const QnkFrac& f) {
  const ExprId num = qnpoly_to_expr(pool, n, k, f.num);
  // Subtracting one tests the denominator for being 1, as the univariate case does by its
  // coefficients.
  if (QnPoly::sub(f.den, QnPoly::one()).is_zero()) return num;
  return pool.mul({num, pool.pow(qnpoly_to_expr(pool, n, k, f.den), pool.integer_i32(-1))});
}

}  // namespace quorvane::holonomic
