#pragma once
// An explicit, growing assumption context over one pool: asserted predicates
// (for contradiction checks) and the facts derived from them (for rewrites).
#include <expected>
#include <string>
#include <vector>

#include "kernel/side_condition.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

class ExprPool;

struct AssumptionError {
  std::string message() const { return "assumption contradicts the current context"; }
};

class Assumptions {
 public:
  // Records the predicate unless the context with it is unsatisfiable.
  std::expected<void, AssumptionError> refine(ExprId predicate, ExprPool& pool);
  // Simplifies with the default rules under the context's facts.
  DerivedExpr simplify(ExprId expr, ExprPool& pool) const;

  // A Positive fact about exactly this id, or a symbol declared Positive.
  bool is_positive(ExprId expr, const ExprPool& pool) const;

  const std::vector<ExprId>& predicates() const { return predicates_; }
  const std::vector<SideCondition>& facts() const { return facts_; }

 private:
  std::vector<ExprId> predicates_;
  std::vector<SideCondition> facts_;
};

}  // namespace quorvane
