#pragma once
// The real zeros of polynomials in x, exactly: where a family written with
// |u| changes branch and where its check samples must lie on both sides.
// Exact isolation separates zeros however close, so a rational between two
// isolating intervals lies strictly between the zeros.
#include <gmpxx.h>

#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/real_roots.hpp"

namespace quorvane::ode {

// u depends on x and is a polynomial in it (coefficients free of x).
bool polynomial_in_x(ExprId u, ExprId x, const ExprPool& pool);

// The distinct real zeros of the polynomials (rational coefficients, none
// zero), ascending, as disjoint isolating intervals at most 2^-40 wide (lo =
// hi for a rational zero); absent when one is not such a polynomial or the
// isolation gives up.
std::optional<std::vector<RootInterval>> real_zeros(const std::vector<ExprId>& polys, ExprId x, ExprPool& pool);

// The rational of least denominator in [lo, hi], lo ≤ hi.
mpq_class simplest_between(const mpq_class& lo, const mpq_class& hi);

// One rational below every zero, one between each two neighbours and one
// above every zero; 0 alone when there is none.
std::vector<mpq_class> points_between(const std::vector<RootInterval>& zeros);

}  // namespace quorvane::ode
