#pragma once
// The texts of a derivation log: each step's expressions rendered under one
// budget of bytes shared by the whole log, and the log as one text, "(no
// steps)", or one line per step "step {n}: {rule} applied to {before} →
// {after}" followed by "  [{condition}]" for each side condition, lines joined
// by single newlines.
#include <span>
#include <string>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane::py {

struct RenderedStep {
  std::string rule, before, after;
  std::vector<std::string> side_conditions;
};

// "{} ≠ 0", "{} > 0" or "{} ∈ {domain name}", the expression given as text.
std::string side_condition_text(const SideCondition& c, const std::string& expr_text);

// The texts of the steps, each expression whole while it fits in what is
// left of `left` bytes (taken from it), "…" from the first that does not on;
// an expression too deep to print names its depth instead.
std::vector<RenderedStep> render_steps(const ExprPool& pool, std::span<const RewriteStep> steps, size_t& left);

// The log's text from its rendered steps, within `left` bytes (taken from
// it): the lines that fit, then "…".
std::string derivation_log_text(std::span<const RenderedStep> steps, size_t& left);

// The log's text, its steps and lines within kPlainTextLimit bytes together.
std::string derivation_log_text(const ExprPool& pool, std::span<const RewriteStep> steps);

}  // namespace quorvane::py
