#pragma once
// Linear equations a_n·y^(n) + … + a_0·y = rhs: reading the coefficients, the
// exact roots of a characteristic polynomial with rational coefficients
// (factored over Q; linear factors give rational roots, quadratic ones roots
// in square roots; a larger irreducible factor is refused), and the basis of
// the homogeneous solutions those roots give.
#include <gmpxx.h>

#include "ode/common.hpp"

namespace quorvane::ode {

struct LinearForm {
  std::vector<ExprId> a;  // a[k] multiplies the k-th derivative (a[0] multiplies y)
  ExprId rhs;
};

DsolveResult<LinearForm> linear_ode_form(const DsolveProblem& problem, ExprPool& pool);

// A real root re (im absent) or the pair re ± i·im with im > 0, exact.
struct CharRoot {
  ExprId re;
  std::optional<ExprId> im;
  uint32_t multiplicity;
};

// Roots of c_0 + c_1·r + … (ascending, leading coefficient nonzero) in the
// order of FLINT's factors; DsolveError when a factor has degree ≥ 3.
DsolveResult<std::vector<CharRoot>> characteristic_roots(const std::vector<mpq_class>& coeffs, ExprPool& pool);

// x^k·e^(r·x), and x^k·e^(α·x)·cos(β·x), x^k·e^(α·x)·sin(β·x) for pairs.
std::vector<ExprId> homogeneous_basis(const std::vector<CharRoot>& roots, ExprId x, ExprPool& pool);

// The rational values of numeric coefficients; an error names what is not.
DsolveResult<std::vector<mpq_class>> rational_coefficients(const std::vector<ExprId>& a, const ExprPool& pool);

}  // namespace quorvane::ode
