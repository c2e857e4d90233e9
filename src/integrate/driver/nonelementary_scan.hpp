#pragma once
// Integrands recognised as having no elementary antiderivative before any
// strategy runs: a negative power of log(a·x + b) (the logarithmic
// integral), and products c·F(a·x + b)/P(x) with F one of exp, sin, cos,
// sinh, cosh and P a non-constant polynomial, or with a negative power of a
// logarithm left over. The answer is the NonElementary verdict, or none when
// the integrand is not of these shapes.
#include <optional>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

std::optional<IntegrationError> nonelementary_verdict(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
