// The monic minimal polynomial. Each irreducible factor of a polynomial that
// annihilates the matrix has its exponent lowered one step at a time while
// the candidate still annihilates it, so the work is linear in the total
// multiplicity. Over the rationals the start is FLINT's minimal polynomial,
// trusted only once it is checked to annihilate the matrix (FLINT 2.9 returns
// 1 for zero matrices), else the characteristic polynomial; annihilation is
// then decided in exact rational arithmetic. For other entries with a
// rational characteristic polynomial the start is that polynomial and the
// entries of p(M) go through the zero test.
#include <flint/fmpq_mat.h>

#include <functional>

#include "flint/poly.hpp"
#include "matrix/finite_entries.hpp"
#include "matrix/eigen_internal.hpp"
#include "matrix/lambda_poly.hpp"
#include "matrix/zero_test.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

using normal_form::RatUniPoly;
using L = LinearAlgebraErrorKind;

enum class Annihilation { Yes, No };

// p(M) by Horner's rule, every entry simplified, then tested.
std::expected<Annihilation, LinearAlgebraError> annihilates(const Matrix& m, const RatUniPoly& p, ExprPool& pool) {
  const size_t n = m.rows;
  auto scaled_identity = [&](const mpq_class& c) { return Matrix::scalar_mul(Matrix::identity(n, pool), rational_node(c, pool), pool); };
  Matrix acc = scaled_identity(p.lead());
  for (size_t i = p.coeffs.size() - 1; i-- > 0;) {
    if (auto b = budget_step()) return std::unexpected(LinearAlgebraError::stopped(*b));
    acc = Matrix::simplify(*Matrix::add(*Matrix::multiply(acc, m, pool), scaled_identity(p.coeffs[i]), pool), pool);
  }
  for (ExprId e : acc.entries) {
    const ExprId s = simp(e, pool);
    switch (entry_zero_test(pool, s)) {
      case ZeroVerdict::Zero: break;
      case ZeroVerdict::NonZero: return Annihilation::No;
      case ZeroVerdict::Undecided:
        if (auto b = budget_spent()) return std::unexpected(LinearAlgebraError::stopped(*b));
        record_undecided_entry(pool, s, false);
        return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
    }
  }
  return Annihilation::Yes;
}

RatUniPoly product_of(const std::vector<RatUniPoly>& factors, const std::vector<uint64_t>& exps) {
  RatUniPoly p = RatUniPoly::constant(1);
  for (size_t i = 0; i < factors.size(); ++i)
    for (uint64_t k = 0; k < exps[i]; ++k) p = RatUniPoly::mul(p, factors[i]);
  return p;
}

using Annihilates = std::function<std::expected<Annihilation, LinearAlgebraError>(const RatUniPoly&)>;

// p(A) = 0 in exact rational arithmetic, by Horner's rule.
std::expected<Annihilation, LinearAlgebraError> annihilates_exactly(const FmpqMat& a, const RatUniPoly& p) {
  const slong n = slong(a.rows());
  FmpqMat acc(a.rows(), a.cols()), next(a.rows(), a.cols());
  fmpq_t c;
  fmpq_init(c);
  const auto add_diagonal = [&](FmpqMat& m, const mpq_class& v) {
    mpq_to_fmpq(c, v);
    for (slong i = 0; i < n; ++i) fmpq_add(fmpq_mat_entry(m.get(), i, i), fmpq_mat_entry(m.get(), i, i), c);
  };
  add_diagonal(acc, p.lead());
  for (size_t i = p.coeffs.size() - 1; i-- > 0;) {
    if (auto b = budget_step()) {
      fmpq_clear(c);
      return std::unexpected(LinearAlgebraError::stopped(*b));
    }
    fmpq_mat_mul(next.get(), acc.get(), a.get());
    add_diagonal(next, p.coeffs[i]);
    std::swap(acc, next);
  }
  fmpq_clear(c);
  return fmpq_mat_is_zero(acc.get()) ? Annihilation::Yes : Annihilation::No;
}

// The minimal polynomial from a monic polynomial that annihilates the matrix.
std::expected<RatUniPoly, LinearAlgebraError> lowered_minpoly(const std::vector<mpq_class>& cp,
                                                              const Annihilates& annihilates) {
  mpz_class den = 1;
  for (const mpq_class& c : cp) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
  std::vector<mpz_class> ints;
  for (const mpq_class& c : cp) ints.push_back(mpz_class(c * den));
  auto factored = factor(FmpzPoly::from_coefficients(ints));
  if (!factored) return std::unexpected(LinearAlgebraError::of(L::Factorization, message(FactorErrorKind::ZeroPolynomial)));
  std::vector<RatUniPoly> factors;
  std::vector<uint64_t> exps;
  for (const auto& [f, mult] : factored->factors) {
    RatUniPoly r;
    for (const mpz_class& k : f.coefficients()) r.coeffs.push_back(mpq_class(k));
    if (r.degree() < 1) continue;
    factors.push_back(r.monic());
    exps.push_back(mult);
  }
  for (size_t i = 0; i < factors.size(); ++i)
    while (exps[i] > 0) {
      --exps[i];
      auto a = annihilates(product_of(factors, exps));
      if (!a) return std::unexpected(a.error());
      if (*a == Annihilation::No) {
        ++exps[i];
        break;
      }
    }
  return product_of(factors, exps);
}

}  // namespace

std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(LinearAlgebraError::of(L::NotSquare));
  if (records_non_finite_entry(m, pool)) return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
  const ExprId lambda = fresh_eigen_lambda(pool);
  if (m.rows == 0) return std::pair{pool.integer_i32(1), lambda};
  if (auto a = rational_flint_matrix(m, pool)) {
    const Annihilates exact = [&](const RatUniPoly& p) { return annihilates_exactly(*a, p); };
    RatUniPoly start;
    start.coeffs = rational_minpoly(*a);
    std::expected<Annihilation, LinearAlgebraError> checked = Annihilation::No;
    if (start.degree() >= 1) checked = exact(start);
    if (!checked) return std::unexpected(checked.error());
    auto mp = lowered_minpoly(*checked == Annihilation::Yes ? start.coeffs : rational_charpoly(*a), exact);
    if (!mp) return std::unexpected(mp.error());
    return std::pair{rational_polynomial_in(mp->coeffs, lambda, pool), lambda};
  }
  auto cp = rational_charpoly_of(m, pool);
  if (!cp) return std::unexpected(linear_algebra_from_eigen(cp.error()));
  if (!*cp) {
    auto p = characteristic_polynomial(m, pool);
    if (!p) return std::unexpected(linear_algebra_from_eigen(p.error()));
    auto conv = UniPoly::from_symbolic_cleared(p->first, p->second, pool);
    const std::string why = conv ? std::string("coefficients are not rational constants") : conv.error().message();
    return std::unexpected(LinearAlgebraError::of(L::CharacteristicPolynomial, why));
  }
  auto mp = lowered_minpoly(**cp, [&](const RatUniPoly& p) { return annihilates(m, p, pool); });
  if (!mp) return std::unexpected(mp.error());
  return std::pair{rational_polynomial_in(mp->coeffs, lambda, pool), lambda};
}

}  // namespace quorvane
