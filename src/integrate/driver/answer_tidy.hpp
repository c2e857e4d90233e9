#pragma once
// The last tidy of the answer that leaves the outermost call, for a reader:
// additive constants dropped (an antiderivative is one up to a constant),
// products of exponentials merged into one, and quotients whose denominator
// has a constant term divided through by it, their square-root constants
// reduced, and sums collected over their non-polynomial factors. Each
// rewrite is kept only when the gate accepts it and the answer does not grow.
#include <span>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// F tidied, with a step for every rewrite kept; F itself when none is.
DerivedExpr tidy_answer(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::span<const RewriteStep> steps);

}  // namespace quorvane
