#pragma once
// Particular solutions of linear equations: undetermined coefficients for
// constant rational coefficients and right-hand sides built from terms
// K·x^k·e^(a·x)·(1, cos(b·x) or sin(b·x)), solved exactly (resonance comes
// out of the factorisation of the operator at a + i·b); variation of
// parameters for any known basis.
#include <gmpxx.h>

#include "ode/common.hpp"

namespace quorvane::ode {

// A particular solution of Σ c_k·y^(k) = rhs, or none when a term of the
// right-hand side has another shape.
std::optional<ExprId> undetermined_coefficients(const std::vector<mpq_class>& c, ExprId rhs, ExprId x, ExprPool& pool);

// y_p = Σ y_i·∫ W_i·g / W for the basis y_1 … y_n and g = rhs / a_n; none when
// the Wronskian is zero.
DsolveResult<std::optional<ExprId>> variation_of_parameters(const std::vector<ExprId>& basis, ExprId g, ExprId x,
                                                            ExprPool& pool);

}  // namespace quorvane::ode
