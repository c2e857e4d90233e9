#pragma once
// Derivation logs: the named steps by which an engine reached its result, and
// the per-thread notes of powers that bounded expansion declined to expand.
#include <string_view>
#include <vector>

#include "kernel/expr.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

struct RewriteStep {
  std::string_view rule;  // static text: rule names outlive every log
  ExprId before;
  ExprId after;
  std::vector<SideCondition> side_conditions;
};

struct DerivedExpr {
  std::vector<RewriteStep> steps;
  ExprId value;
};

void push_step(std::vector<RewriteStep>& log, RewriteStep step);
void extend_steps(std::vector<RewriteStep>& log, std::vector<RewriteStep>&& more);

struct ExpandLimitNote {
  ExprId node;
  uint32_t exponent;
  uint64_t terms;
};

inline constexpr size_t kMaxExpandLimitNotes = 64;

// The calling thread's notes, for the rewrite engine to read, clear and append to.
std::vector<ExpandLimitNote>& expand_limit_hits();
// Appends a note unless the list is full or already has one for that node.
void record_expand_limit(ExprId node, uint32_t exponent, uint64_t terms);
// One "expand_pow_limit_reached" step per note, in order; leaves the list empty.
void drain_expand_limit_steps(std::vector<RewriteStep>& steps);

}  // namespace quorvane
