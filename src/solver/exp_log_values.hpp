#pragma once
// c·exp(g) + d = 0 and c·log(g) + d = 0 for constants c and d that need not
// be rational (1 + e^(−20000), a parameter, the imaginary unit): the values
// g takes, log(−d/c) and exp(−d/c), once the value −d/c is placed against
// what the unknown's domain allows.
#include <optional>

#include "kernel/pool.hpp"
#include "solver/transcendental.hpp"

namespace quorvane::solver {

// `linear` is the equation with exp(g) or log(g) replaced by the placeholder
// u. The outcome lists the values of g (the caller inverts g), or names the
// value whose place was not decided; absent when the equation is not linear
// in u.
std::optional<TranscendentalOutcome> exp_log_argument_values(ExprPool& pool, ExprId linear, ExprId u, bool is_log,
                                                             Domain domain);

}  // namespace quorvane::solver
