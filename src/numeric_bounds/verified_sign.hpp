#pragma once
// Three-valued sign verification of an expression on a box: the range
// enclosure, point witnesses of failure, a branch-and-bound search that stops
// on the sign, and, for one axis, endpoint collars where the inequality is
// tight at an end of the interval.
#include <optional>

#include "numeric_bounds/point_tests.hpp"
#include "validated/bounds/branch_bound.hpp"
#include "validated/bounds/quadrature.hpp"

namespace quorvane {

enum class SignPredicate { Positive = 0, Negative = 1, NonNegative = 2, NonPositive = 3 };
std::optional<SignPredicate> sign_predicate_from_text(std::string_view text);

std::expected<ValidatedVerdict, ValidatedError> verified_sign(ExprId expr, ExprPool& pool,
                                                              const std::vector<BoxAxis>& box, SignPredicate predicate,
                                                              const BoundOptions& options);

// The expansion of g at lo (s = +1) or hi (s = -1); none when it cannot be built.
std::optional<EndpointExpansion> endpoint_expansion(ExprId g, ExprPool& pool, ExprId var, mpfr_srcptr lo,
                                                    mpfr_srcptr hi, int s, const BoundOptions& options);

// Appends the simplified derivative of the last entry; false when differentiation fails.
bool push_derivative(ExprId var, ExprPool& pool, std::vector<ExprId>& derivs);

}  // namespace quorvane
