/*
 * Holds the constant rows and tables that give matrix, eigenvalue and linear-algebra failures
 * their code, message and hint. A row is picked by its position in a table, and slot texts fill
 * the {} places of its message. Position is thus the only link between a failure and its text, so
 * a row can be appended but not moved on its own. The two zero-test rows stand outside the tables
 * and are chosen by zero_test_error.
 */
#pragma once
// Code tables of matrices and linear algebra. One variant of each type may
// really stand for an undecided zero test; see wrapped_errors.hpp.
#include "errors/coded_error.hpp"

namespace quorvane::errors {

// Position 2, E-MAT-003, is the variant consults_zero_test matches for this array. It compares the
// array's address and the number 2, so moving the row means changing the number there too.
inline constexpr CodeRow kMatrixRows[] = {
    {"E-MAT-001", "dimension mismatch: {}", "ensure all rows have the same column count and operand dimensions match"},
    {"E-MAT-002", "matrix is not square", "determinant and inverse require a square matrix; use the pseudo-inverse for rectangular matrices"},
    {"E-MAT-003", "matrix is singular, or its determinant could not be proven non-zero", "check your system of equations for linear dependence; if the entries are symbolic, substitute concrete values for the parameters"},
};
inline constexpr ErrorTable kMatrixErrors{ExceptionClass::MatrixError, kMatrixRows};

// The undecided zero test, raised with the class of the converter that found
// it; the slot is the expression text.
inline constexpr CodeRow kZeroTestDeterminantRow = {"E-MAT-004", "cannot decide whether the determinant `{}` is zero; refusing to report an inverse that assumes it is not", "rewrite the entries into a form whose determinant's vanishing is decidable, or substitute concrete values"};
// Carries a code of the E-LINALG series but is not in kLinearAlgebraRows, whose last position is
// 8. zero_test_error raises it with the class it is given, so an EigenError can carry
// E-LINALG-010.
inline constexpr CodeRow kZeroTestEntryRow = {"E-LINALG-010", "cannot decide whether the entry `{}` is zero; refusing rather than report a rank, a factorisation or a minimal polynomial that silently assumes an answer", "rewrite the entry into a form whose vanishing is decidable, or substitute concrete values for the parameters"};

// EigenError; the slot of row 1 is the characteristic-polynomial conversion
// error's message.
inline constexpr CodeRow kEigenRows[] = {
    {"E-EIGEN-001", "eigen decomposition requires a square matrix", "pass a square n×n matrix"},
    {"E-EIGEN-002", "characteristic polynomial: {}", "entries must simplify to rationals/constants so det(λI−M) is a polynomial in λ"},
    {"E-EIGEN-003", "factorization failed: {}", std::nullopt},
    {"E-EIGEN-004", "characteristic polynomial has an irreducible factor of degree {}; closed-form eigenvalues are only available up to degree 3", "degree-4+ irreducible characteristic factors require a CAS / algebraic-numbers extension"},
    {"E-EIGEN-005", "matrix is not diagonalizable over the computed eigenbasis", "use Jordan-form tooling or restrict to diagonalizable matrices"},
    {"E-EIGEN-006", "could not compute eigenvectors (nullspace) for this coefficient field", "try a purely rational spectrum or a matrix with quadratic splitting only over ℚ"},
    {"E-EIGEN-007", "eigenvector matrix is singular — no diagonal decomposition", "the computed eigenvectors are linearly dependent; check multiplicities or input"},
};
// Position 5, E-EIGEN-006, is the eigen variant that may stand for an undecided zero test; a row
// inserted above it would shift that role to another message.
inline constexpr ErrorTable kEigenErrors{ExceptionClass::EigenError, kEigenRows};

// Position 6, E-LINALG-007, is the one consults_zero_test knows here. The degree limit in
// E-LINALG-006 is 2, against 3 in kEigenRows: λ³ − 2, irreducible over ℚ, exceeds the limit here
// but not the one there.
inline constexpr CodeRow kLinearAlgebraRows[] = {
    {"E-LINALG-001", "operation requires a square matrix", "pass a square matrix"},
    {"E-LINALG-002", "could not compute nullspace basis", "try a matrix with rational entries or a ℚ-splitting spectrum"},
    {"E-LINALG-003", "matrix is not symmetric positive definite", "Cholesky requires a symmetric positive definite matrix"},
    {"E-LINALG-004", "characteristic polynomial: {}", "entries must simplify to rationals so det(λI−M) is a polynomial in λ"},
    {"E-LINALG-005", "factorization failed: {}", std::nullopt},
    {"E-LINALG-006", "irreducible factor of degree {} in minimal polynomial", "minimal polynomial has an irreducible factor of degree > 2"},
    {"E-LINALG-007", "matrix entries lie outside the field this routine can work over: a Smith-based decomposition needs rational constants, and elimination needs entries whose vanishing it can decide", "use entries this routine can work over: rational or integer entries for Smith-based decompositions, and entries whose vanishing is decidable for elimination"},
    {"E-LINALG-008", "similarity transform matrix is singular", "the computed similarity matrix is not invertible"},
    {"E-LINALG-009", "matrix entry is not a rational constant", "convert symbolic entries to rationals before calling this routine"},
};
inline constexpr ErrorTable kLinearAlgebraErrors{ExceptionClass::LinearAlgebraError, kLinearAlgebraRows};

}  // namespace quorvane::errors
