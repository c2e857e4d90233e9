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

  // A sum or product rebuilt from its rewritten operands (none, for a rewrite
  // that may fail, as soon as one operand fails); nothing when e is neither.
  std::optional<Result> rewrite_sum_or_product(ExprId e, ExprPool& pool) {
    const ExprData& d = pool.node(e);
    const auto* sum = std::get_if<node::Add>(&d);
    const auto* product = std::get_if<node::Mul>(&d);
    if (!sum && !product) return std::nullopt;
    auto operands = rewrite_all(sum ? sum->children : product->children);
    if constexpr (std::is_same_v<Result, ExprId>) {
      return sum ? pool.add(std::move(operands)) : pool.mul(std::move(operands));
    } else {
      if (!operands) return std::optional<Result>(std::in_place, Result{});
      return std::optional<Result>(std::in_place, sum ? pool.add(std::move(*operands)) : pool.mul(std::move(*operands)));
    }
  }

 private:
  absl::flat_hash_map<ExprId, Result> memo_;
};

}  // namespace quorvane
