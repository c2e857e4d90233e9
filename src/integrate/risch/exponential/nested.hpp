#pragma once
// The exponential case when η' is not rational in x, typically θ = exp(η)
// with η' = t = exp(x + a) a lower exponential (t' = t). Per term c·θ^k:
// c an x-free multiple of k·η' integrates to that multiple of θ^k; else
// v' + k·t·v = c is solved for a Laurent polynomial v in t by the forced
// coefficient recursion (a non-zero residual is the proof); else a
// coefficient whose poles in t away from t = 0 are all simple proves the
// integral non-elementary. Proofs are given only when the coefficients of c
// in t are rational functions of x, so that the tower Q(x)(t)(θ) holds c.
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// Largest span of degrees in t the recursion walks.
inline constexpr int64_t kMaxLaurentSpan = 64;

std::expected<ExprId, IntegrationError> integrate_exp_transcendental_eta(
    ExprId prior, const std::vector<std::pair<ExprId, int64_t>>& terms, ExprId eta, ExprId theta, ExprId deta,
    ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps);

}  // namespace quorvane
