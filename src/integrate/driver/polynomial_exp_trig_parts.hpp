#pragma once
// P·g with P a polynomial in x and g a product of exponentials, sines,
// cosines and their hyperbolic kin of linear arguments (e^(a·x)·cos x, the
// form c^x·cos x takes at the entry): the tabular method,
// Σ_k (−1)^k·P^(k)·G_{k+1} with G_{k+1} the (k+1)-fold antiderivative of g,
// each one a sub-integral, since that family is closed under integration.
// A row of the cascade after the exponential forms over Q(i), which answer
// the numeric rates and frequencies more compactly but decline parameters
// among them (e^(x·log d), the form d^x takes at the entry).
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome polynomial_exp_trig_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
