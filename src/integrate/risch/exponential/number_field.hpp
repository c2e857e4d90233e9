#pragma once
// One exponential θ = exp(η), η in Q(x), over K(x) for the number field K of
// the integrand's integer radicals (risch/radical/field.hpp): each θ^k term with
// k ≠ 0 needs y in K(x) with y' + k·η'·y = c_k (η' a polynomial); the
// equation has at most one solution, so one in an extension of K would lie
// in K, and its absence is the proof. The θ-free term is integrated over
// K(x) when its logarithmic part splits there, else the case declines.
#include <expected>

#include "integrate/risch/risch_outcome.hpp"

namespace quorvane {

RischOutcome integrate_exp_over_number_field(ExprId f, ExprId x, ExprPool& pool);

// ∫f dx for f a rational function of x over Q, or over the field of its
// integer radicals when its logarithmic part splits there; NotImplemented
// for any other f. A budget stop is thrown.
std::expected<ExprId, IntegrationError> integrate_over_constant_field(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
