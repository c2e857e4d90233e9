#pragma once
// Exact antiderivatives of rational functions of one variable over Q.
#include <expected>
#include <optional>
#include <utility>

#include "integrate/rational/antiderivative.hpp"
#include "errors/coded_error.hpp"
#include "integrate/rational/failure.hpp"
#include "integrate/rational/log_part.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The antiderivative of num/den (den nonzero) in parts, checked by exact
// differentiation (a mismatch is an InternalError). No result only when a
// stage cannot proceed: a sum over roots inside a substitution, or a guard of
// the reduction that exact input never meets.
std::expected<std::optional<QAntiderivative>, RatIntFailure> rational_antiderivative(
    const QPoly& num, const QPoly& den, RootSums root_sums = RootSums::Allowed);

// e as numerator and denominator (not reduced) over Q, sizes checked before
// anything is multiplied out. No result when e is no quotient of polynomials
// in x with rational coefficients; a coded refusal past the degree limit.
std::expected<std::optional<std::pair<QPoly, QPoly>>, errors::CodedError> expr_to_q_fraction(ExprId e, ExprId x,
                                                                                            const ExprPool& pool);

// The integrand as a rational function of x with rational coefficients, its
// antiderivative built as one expression with the pool's constructors (not
// simplified). No result when the integrand has another shape (another
// symbol, a float, a function, a non-integer power) or a stage declines.
std::expected<std::optional<ExprId>, RatIntFailure> integrate_rational_function(
    ExprId integrand, ExprId x, ExprPool& pool, RootSums root_sums = RootSums::Allowed);

}  // namespace quorvane
