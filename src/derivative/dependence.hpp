#pragma once
// Which nodes an expression's derivative can be non-zero at: the nodes that
// reach one of the variables through any child (bound variables included, so
// the answer errs towards "depends"). Memoised over the DAG for one call.
#include <absl/container/flat_hash_map.h>

#include <span>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

class Dependence {
 public:
  explicit Dependence(std::span<const ExprId> vars) : vars_(vars.begin(), vars.end()) {}

  // Whether e reaches one of the variables. Walks with an explicit stack.
  bool depends(ExprId e, const ExprPool& pool);

 private:
  std::vector<ExprId> vars_;
  absl::flat_hash_map<ExprId, bool> memo_;
};

}  // namespace quorvane
