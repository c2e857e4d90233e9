/*
 * Keeps derivation logs and a per-thread list of powers left unexpanded. Notes gather through
 * record_expand_limit until drain_expand_limit_steps turns them into steps and empties the list,
 * so both must run on the same thread.
 */
#include "kernel/step_log.hpp"

#include <algorithm>

namespace quorvane {

void push_step(std::vector<RewriteStep>& log, RewriteStep step) { log.push_back(std::move(step)); }

void extend_steps(std::vector<RewriteStep>& log, std::vector<RewriteStep>&& more) {
  if (log.empty()) {
    log.swap(more);  // the usual first rewrite at a node: no copy, no allocation
  } else {
    log.insert(log.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  // Leaves the source empty on both paths, since moving from the elements does not remove them.
  more.clear();
}

std::vector<ExpandLimitNote>& expand_limit_hits() {
  thread_local std::vector<ExpandLimitNote> notes;
  return notes;
}

void record_expand_limit(ExprId node, uint32_t exponent, uint64_t terms) {
  auto& notes = expand_limit_hits();
  if (notes.size() >= kMaxExpandLimitNotes) return;
  if (std::any_of(notes.begin(), notes.end(), [&](const ExpandLimitNote& n) { return n.node == node; })) return;
  notes.push_back({node, exponent, terms});
}

void drain_expand_limit_steps(std::vector<RewriteStep>& steps) {
  auto& notes = expand_limit_hits();
  // Before and after are the same node, because the power was left as it was.
  for (const ExpandLimitNote& n : notes) steps.push_back({"expand_pow_limit_reached", n.node, n.node, {}});
  notes.clear();
}

}  // namespace quorvane
