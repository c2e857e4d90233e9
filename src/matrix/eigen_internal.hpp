#pragma once
// Shared steps of the eigen routines: the eigenvalues of a rational matrix
// grouped by irreducible factor of its characteristic polynomial, the closed
// forms of the roots, and the text order of eigenvalues.
#include <gmpxx.h>

#include <expected>
#include <vector>

#include "matrix/linear_algebra.hpp"
#include "matrix/rat_uni_poly.hpp"
#include "matrix/rational_grid.hpp"

namespace quorvane {

struct EigenFactor {
  normal_form::RatUniPoly factor;  // monic, irreducible over Q
  uint64_t multiplicity;
  std::vector<ExprId> roots;  // closed forms, one per root
};

// The factors of a rational characteristic polynomial (constant term first)
// with the closed forms of their roots; DegreeTooHigh above degree 3.
std::expected<std::vector<EigenFactor>, EigenError> rational_eigen_factors(const std::vector<mpq_class>& charpoly,
                                                                           ExprPool& pool);
// The rational characteristic polynomial of m when it has one: the exact
// route, or the simplified coefficients of the symbolic route when each is a
// rational constant.
std::expected<std::optional<std::vector<mpq_class>>, EigenError> rational_charpoly_of(const Matrix& m,
                                                                                      ExprPool& pool);
// The three roots of an irreducible integer cubic a·x³ + b·x² + c·x + d,
// each checked numerically against the cubic.
std::expected<std::vector<ExprId>, EigenError> cubic_factor_roots(const std::vector<mpz_class>& coeffs,
                                                                  ExprPool& pool);
// Cardano over expressions for the monic λ³ + b·λ² + c·λ + d (ids); refused
// when the vanishing of p or q, which chooses the formula, is undecided.
std::expected<std::vector<EigenPair>, EigenError> symbolic_cubic_eigenvals(ExprId b, ExprId c, ExprId d,
                                                                            ExprPool& pool);
// The refusal of an eigen computation that met an expression whose vanishing
// it could not decide (recorded so the error names it).
EigenError undecided_zero(ExprPool& pool, ExprId e);

// Eigenvalues of a matrix with a symbolic characteristic polynomial, from its
// factorisation in λ and the entries' atoms; DegreeTooHigh above degree 3.
std::expected<std::vector<EigenPair>, EigenError> factored_symbolic_eigenvals(const Matrix& m, ExprPool& pool);

void sort_by_text(std::vector<EigenPair>& pairs, const ExprPool& pool);
bool text_before(ExprId a, ExprId b, const ExprPool& pool);

}  // namespace quorvane
