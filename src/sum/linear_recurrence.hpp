#pragma once
// Closed forms of homogeneous linear recurrences of order one and two with
// constant rational coefficients, c_0·u(n) + … + c_J·u(n+J) = 0, from the
// initial values u(0), …, u(J−1): from the roots of the characteristic
// polynomial (real and distinct, with the square root of the discriminant
// kept symbolic, or repeated). Complex roots and higher orders are refused.
#include <expected>
#include <span>

#include <gmpxx.h>

#include "kernel/pool.hpp"
#include "sum/errors.hpp"

namespace quorvane {

std::expected<ExprId, LinearRecurrenceErrorKind> solve_linear_recurrence_homogeneous(
    ExprPool& pool, ExprId n, std::span<const mpq_class> coefficients, std::span<const ExprId> initials);

}  // namespace quorvane
