#pragma once
// The generator substitution: for a radical whose radicand depends on x but
// is no polynomial in it (√(1 + eˣ), √(sin x)), t = g(c1·x + c0) with g one
// of the elementary generators found in the integrand rewrites f(x) dx as
// h(t) dt; ∫h dt comes from the driver, and the back-substituted answer is
// accepted only through the residual certification and the driver's gate.
#include <absl/container/flat_hash_set.h>

#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/head.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome integrate_generator_substitution(ExprId f, ExprId x, IntegrationContext& ctx);

// Whether a radical of e has a radicand that depends on x and is no polynomial in x.
bool has_nonpolynomial_radicand(ExprId e, ExprId x, const ExprPool& pool);

// e with tan(v) → sin(v)·cos(v)^−1 and tanh(v) → sinh(v)·cosh(v)^−1 where v depends on x.
ExprId expand_tan_tanh(ExprId e, ExprId x, ExprPool& pool);

// The arguments of sin, cos, sinh, cosh and exp calls that depend on x, first seen first.
std::vector<ExprId> collect_generator_arguments(ExprId e, ExprId x, const ExprPool& pool);

// The heads among sin, cos, sinh, cosh and exp applied to exactly u.
absl::flat_hash_set<Head> collect_generator_functions(ExprId e, ExprId u, const ExprPool& pool);

}  // namespace quorvane
