#pragma once
// The derivative of a RootSum Σ_{P(t) = 0} B(t) whose polynomial P holds the
// variable x: its roots move with x, at a simple root by dt/dx = −P_x / P_t,
// so the summand's derivative is B_x + B_t · (−P_x / P_t).
#include <expected>

#include "derivative/diff_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// B_x + B_t·(−1)·P_x·P_t⁻¹ given the raw B_x; the other three derivatives are
// taken by the rule walk without logging their steps.
std::expected<ExprId, DiffError> moving_roots_body(const node::RootSum& rs, ExprId d_body, ExprId var,
                                                   ExprPool& pool);

}  // namespace quorvane
