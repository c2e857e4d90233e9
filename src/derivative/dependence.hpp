#pragma once
// Which nodes an expression's derivative can be non-zero at: the nodes that
// reach one of the variables through any child (bound variables included, so
// the answer errs towards "depends"), except nodes whose value is zero
// whatever the variables are: a product with a zero factor, a positive power
// or square root of zero (0·y, (0·y)^(1/2), √(y − y)). Those are free of the
// variables, so their derivative is 0, not the chain rule's 0·0^(−1/2).
// Memoised over the DAG for one call.
#include <absl/container/flat_hash_map.h>

#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "simplify/vanishing.hpp"

namespace quorvane {

class Dependence {
 public:
  Dependence(std::span<const ExprId> vars, ExprPool& pool) : vars_(vars.begin(), vars.end()), vanishes_(pool) {}

  // Whether e reaches one of the variables. Walks with an explicit stack.
  bool depends(ExprId e, ExprPool& pool);

 private:
  struct Facts {
    bool depends = false;
    bool zero = false;  // zero wherever it has a value
  };
  Facts finish(ExprId id, bool child_depends, ExprPool& pool);

  std::vector<ExprId> vars_;
  absl::flat_hash_map<ExprId, Facts> memo_;
  VanishingTest vanishes_;
};

}  // namespace quorvane
