#pragma once
// Which nodes an expression's derivative can be non-zero at: the nodes that
// reach one of the variables through any child (bound variables included, so
// the answer errs towards "depends"), except nodes whose value is zero
// whatever the variables are: a product with a zero factor, a positive power
// or square root of zero (0·y, (0·y)^(1/2), √(y − y)), and an argument of a
// call that simplifies to zero or to an expression free of the variables (the
// y − y of cos(y − y), the cos y − cos y + 1 of acos(cos y − cos y + 1)).
// Those are free of the variables, so their derivative is 0, not the chain
// rule's 0·0^(−1/2).
// Memoised over the DAG for one call.
#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/children.hpp"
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
  // Whether an argument that reaches a variable is free of them once simplified.
  bool settles(ExprId arg, ExprPool& pool);
  // Whether an argument has at most a few hundred distinct nodes.
  static bool small_argument(ExprId arg, const ExprPool& pool);
  // A node of the walk: sums, products, calls and predicates are read in
  // the pool's own operand list (pool entries never move); other nodes copy
  // their few children.
  struct Frame {
    ExprId id;
    const std::vector<ExprId>* list;
    ChildList kids;
    size_t next = 0;
    bool found = false;
    size_t size() const { return list ? list->size() : kids.size(); }
    ExprId operator[](size_t i) const { return list ? (*list)[i] : kids[i]; }
  };
  static Frame frame(ExprId id, const ExprPool& pool);
  // Asked at every child of every node, so a shared id's answer is read in place.
  std::optional<Facts> known(ExprId id) const {
    if (ExprPool::is_private(id)) return known_private(id);
    if (raw(id) >= dense_.size() || !(dense_[raw(id)] & kKnown)) return std::nullopt;
    const uint8_t b = dense_[raw(id)];
    return Facts{bool(b & kDepends), bool(b & kZero)};
  }
  std::optional<Facts> known_private(ExprId id) const;
  void remember(ExprId id, Facts f);

  std::vector<ExprId> vars_;
  // Asked at every child of every node: shared ids are dense from 0 and index
  // a byte per node (kKnown, kDepends, kZero); private ids go to a map.
  static constexpr uint8_t kKnown = 1, kDepends = 2, kZero = 4;
  std::vector<uint8_t> dense_;
  absl::flat_hash_map<ExprId, Facts> sparse_;
  VanishingTest vanishes_;
  std::vector<Frame> stack_;  // depends' walk, kept from one call to the next
};

}  // namespace quorvane
