/*
 * Carries the log of an integral solved in a substitution variable back to the outer variable,
 * either as whole steps or as their side conditions alone.
 */
#include "integrate/algebraic/substitution/subst_steps.hpp"

#include <utility>

namespace quorvane {

std::vector<RewriteStep> steps_back_substituted(std::vector<RewriteStep> steps, const SubsMap& back, ExprPool& pool) {
  for (RewriteStep& s : steps) {
    s.before = subs(s.before, back, pool);
    s.after = subs(s.after, back, pool);
    for (SideCondition& c : s.side_conditions) c.expr = subs(c.expr, back, pool);
  }
  return steps;
}

std::vector<SideCondition> conditions_back_substituted(const std::vector<RewriteStep>& steps, const SubsMap& back,
                                                       ExprPool& pool) {
  std::vector<SideCondition> out;
  for (const RewriteStep& s : steps) {
    for (SideCondition c : s.side_conditions) {
      c.expr = subs(c.expr, back, pool);
      // Added only after the substitution: conditions on u and on x² are distinct until u becomes
      // x².
      add_fact_once(out, c);
    }
  }
  return out;
}

}  // namespace quorvane
