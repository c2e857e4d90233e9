#pragma once
// The check every candidate antiderivative passes before it is returned: an
// exact residual test, else agreement of F' with f at fixed sample points.
#include <cstdint>
#include <span>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

enum class Verdict : uint8_t { Exact = 0, Numeric = 1, Rejected = 2 };

// Whether d/dx F − f simplifies to the integer 0.
bool derivative_matches_exactly(ExprId F, ExprId f, ExprId x, ExprPool& pool);

Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool);
// The same for an answer whose steps confine x to an interval (conditions
// x + c > 0 and c − x > 0): sampled inside it only, and never off the axis.
Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::span<const RewriteStep> steps);

// Whether two values agree within the gate's tolerance (max(|a|,|b|)+1)·1e-7.
bool samples_agree(double a, double b);

}  // namespace quorvane
