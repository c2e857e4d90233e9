#pragma once
// The numeric callables the fitting and certification gates receive from the
// algebraic integrators: targets built from double coefficient lists, values
// of expressions with their finiteness and sign conditions, and the constant
// recogniser. Each returns no value where nothing can be told at t, and never
// a non-finite one.
#include "integrate/algebraic/elliptic/float_roots.hpp"
#include "integrate/gate/least_squares.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// √P(t)·N(t)/D(t); none where P(t) ≤ 1e-6 or |D(t)| < 1e-12.
F64Evaluator higher_kind_target(F64Coefficients p, F64Coefficients n, F64Coefficients d);
// c/√P(t); none where P(t) ≤ 1e-6.
F64Evaluator first_kind_target(F64Coefficients p, double c);
// Q₂(t)/Q₁(t); none where |Q₁(t)| < 1e-6.
F64Evaluator polynomial_quotient(F64Coefficients q1, F64Coefficients q2);
// The value of e at x = t.
F64Evaluator finite_value(ExprId e, ExprId x, const ExprPool& pool);
// The value of e at t when it exceeds 1e-4, or whatever its sign when `any_sign`.
F64Evaluator positive_or_flagged(ExprId e, ExprId x, const ExprPool& pool, bool any_sign);
// |b(t)| below 1e6, only where a(t) > 0.001.
F64Evaluator thresholded_magnitude(ExprId a, ExprId b, ExprId x, const ExprPool& pool);
// The recogniser handed to assemble_fitted_combination: its guesses are
// trusted only through the certification of the assembled candidate.
ConstantMaker constant_recogniser();

}  // namespace quorvane
