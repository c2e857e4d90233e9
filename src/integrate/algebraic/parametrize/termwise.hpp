#pragma once
// ∫ w dt term by term, every factor free of t kept outside: for integrands in
// t that still hold a placeholder constant, which must not reach the
// integrator as a parameter of unknown sign.
#include <expected>
#include <optional>

#include "integrate/base/integration_context.hpp"

namespace quorvane {

// Each term's t-dependent part must be a rational function of t with rational
// coefficients. None when a term is not, or its integral fails; the error of
// a budget stop or a cancel.
std::expected<std::optional<ExprId>, IntegrationError> integrate_termwise(ExprId w, ExprId t, IntegrationContext& ctx);

}  // namespace quorvane
