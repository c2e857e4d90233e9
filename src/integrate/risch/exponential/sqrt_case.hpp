#pragma once
// One term c·θ^k of the exponential case, θ = exp(η) with η' ∈ Q[x], whose
// x-dependent factor c̃ holds square roots of one polynomial p of degree at
// least 1 (not a constant times a square) and is otherwise a rational
// function of x. In Q(x)(y), y = √p, (v·y)' = (v' + v·p'/(2p))·y, so
// Y = u + v·y solves Y' + k·η'·Y = c̃ = a + b·y exactly when
//   u' + k·η'·u = a   and   v' + (k·η' + p'/(2p))·v = b,
// two rational equations. θ is transcendental over Q(x)(y), so either
// equation without a rational solution proves c·θ^k non-elementary.
#include <expected>
#include <optional>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "integrate/risch/radical/exp_case.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// κ·(u + v·√p)·θ^k with the step "risch_exp_sqrt_poly"; NonElementary on a
// proof, NotImplemented for an undecided equation; none (declined) when c̃
// has another shape.
std::optional<std::expected<ExprId, IntegrationError>> integrate_exp_sqrt(const ExpRadicalTerm& t, ExprPool& pool,
                                                                          std::vector<RewriteStep>& steps);

}  // namespace quorvane
