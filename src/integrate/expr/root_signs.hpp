#pragma once
// Where principal square roots of polynomials may be joined or have a square
// taken out. √u·√v is √(u·v) at a real x where u ≥ 0 or v ≥ 0, and −√(u·v)
// where both are negative (√(−2)·√(−3) = −√6). √(s²·h) is |s|·√h for real s,
// which is s·√h only where s ≥ 0: √(x⁴ − 2x² + 1) is |x² − 1|.
#include <optional>
#include <vector>

#include <gmpxx.h>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// Whether u and v are never negative at one real x, for every value of the
// parameters their domains admit: by their sum when it is never negative,
// exactly (the signs between the real roots) for polynomials in x with
// rational coefficients, by the declared domains otherwise. False when that is not shown.
bool never_negative_together(ExprId u, ExprId v, ExprId x, ExprPool& pool);
// A point inside each stretch of the real line where u and v are both
// negative (empty: nowhere, by the readings above); none where that is not
// read exactly. The point stands for its stretch where an answer built on
// √u·√v = √(u·v) is checked against the integrand there.
std::optional<std::vector<mpq_class>> negative_together_points(ExprId u, ExprId v, ExprId x, ExprPool& pool);

// g = definite²·changing²·rest with √g = definite·|changing|·√rest at every
// real x: `definite` ≥ 0 on the real line, `changing` squarefree with simple
// real roots only (where |changing| turns), `rest` the part of odd
// multiplicity with g's leading coefficient. None when g is not a nonzero
// polynomial of moderate degree.
struct SquareParts {
  QPoly definite;
  QPoly changing;
  QPoly rest;
};
std::optional<SquareParts> square_parts(const QPoly& g, ExprId x);

// e with every square root √g (and power g^(k/2)) of a polynomial g with
// rational coefficients whose square part turns sign written as
// definite·|changing|·√rest: the same value at every real x, with the sign
// change in an absolute value that a split at its roots can read.
ExprId turning_squares_as_abs(ExprId e, ExprId x, ExprPool& pool);

}  // namespace quorvane
