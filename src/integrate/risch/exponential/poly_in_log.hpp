#pragma once
// A term c·θ^k of the exponential case whose x-dependent factor c̃ is a
// polynomial in one logarithm L = log(u), u ∈ Q(x), θ = exp(η) with η' a
// polynomial. With θ transcendental over Q(x)(L) and k·η' no logarithmic
// derivative, a solution of y' + k·η'·y = c̃ is a polynomial in L of c̃'s
// degree: y = Σ b_j·L^j with b_j ∈ Q(x), found from the top power down,
//   b_j' + k·η'·b_j = a_j − (j + 1)·L'·b_(j+1),
// each a rational RDE over Q(x) with a unique solution, so a power without
// one is the proof.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "integrate/risch/exponential/term.hpp"
#include "integrate/risch/fields/ratfn.hpp"
#include "integrate/risch/rde/outcome.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// Where the descent stopped: at `power`, with the solver's NoSolution or
// Undecided for the right side `remaining` (a_j less what the power above
// carried down), or with no outcome when a_j is not in Q(x).
struct LogDescentStop {
  size_t power;
  std::optional<RdeOutcome> outcome;
  RatFn remaining;
};

// b_d … b_0 (indexed by power) of y' + f·y = Σ a_j·L^j, L' = dlog; `coefficient`
// reads a_j (none when it is not in Q(x)) and is asked once per power, from
// the top, only after the powers above it were solved.
std::expected<std::vector<RatFn>, LogDescentStop> solve_rde_in_log_powers(
    const RatFn& f, const RatFn& dlog, size_t degree, const std::function<std::optional<RatFn>(size_t)>& coefficient);

// Stage E of integrate_exp_term: the piece κ·y·θ^k, an error, or none when c̃
// is not a polynomial in one logarithm over Q(x) (declined).
std::optional<std::expected<ExprId, IntegrationError>> integrate_exp_poly_in_log(ExprId c, ExprId kappa, ExprId rest,
                                                                                 int64_t k, const ExpGenerator& g,
                                                                                 ExprId theta_k, ExprId x,
                                                                                 ExprPool& pool,
                                                                                 std::vector<RewriteStep>& steps);

}  // namespace quorvane
