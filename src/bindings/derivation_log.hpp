#pragma once
// The text of a derivation log: "(no steps)", or one line per step
// "step {n}: {rule} applied to {before} → {after}" followed by "  [{condition}]"
// for each side condition, lines joined by single newlines.
#include <span>
#include <string>

#include "kernel/display.hpp"
#include "kernel/step_log.hpp"

namespace quorvane::py {

// "{} ≠ 0", "{} > 0" or "{} ∈ {domain name}", the expression given as text.
std::string side_condition_text(const SideCondition& c, const std::string& expr_text);

// Writes the log with plain texts; false when the sink refused a write. The
// caller checks the depth of every expression first.
bool render_derivation_log(const ExprPool& pool, std::span<const RewriteStep> steps, TextSink& sink);

// The same text with depth-safe expression texts; never fails.
std::string render_derivation_log_depth_safe(const ExprPool& pool, std::span<const RewriteStep> steps);

// Whether every before, after and side-condition expression is within the depth limit.
bool log_within_depth_limit(const ExprPool& pool, std::span<const RewriteStep> steps);

}  // namespace quorvane::py
