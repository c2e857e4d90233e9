#pragma once
// A rewrite of an expression DAG that computes each distinct node once. The
// derived class supplies `compute(e)`, which rewrites the children it needs
// through `rewrite`; results are kept by node and the budget is polled once
// per node computed. Result is ExprId for a rewrite defined on every node, or
// an optional for one that may fail (an absent child then makes its parent
// absent through `rewrite_all`).
#include <absl/container/flat_hash_map.h>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

template <class Derived, class Result>
class MemoRewriter {
 public:
  Result rewrite(ExprId e) {
    if (auto m = memo_.find(e); m != memo_.end()) return m->second;
    budget_poll();
    Result r = static_cast<Derived&>(*this).compute(e);
    memo_.emplace(e, r);
    return r;
  }

 protected:
  // The rewrites of es in order; for a rewrite that may fail, none as soon as
  // one of them is none.
  auto rewrite_all(const std::vector<ExprId>& es) {
    std::vector<ExprId> out;
    if constexpr (std::is_same_v<Result, ExprId>) {
      for (ExprId c : es) out.push_back(rewrite(c));
      return out;
    } else {
      for (ExprId c : es) {
        auto r = rewrite(c);
        if (!r) return std::optional<std::vector<ExprId>>{};
        out.push_back(*r);
      }
      return std::optional<std::vector<ExprId>>{std::move(out)};
    }
  }

 private:
  absl::flat_hash_map<ExprId, Result> memo_;
};

}  // namespace quorvane
