#pragma once
// Which nodes an expression's derivative can be non-zero at: the nodes that
// reach one of the variables through any child (bound variables included, so
// the answer errs towards "depends"), except nodes whose value is zero
// whatever the variables are: a product with a zero factor, a positive power
// or square root of zero (0·y, (0·y)^(1/2), √(y − y)), and an argument of a
// call that simplifies to zero or to an expression free of the variables (the
// y − y of cos(y − y), the cos y − cos y + 1 of acos(cos y − cos y + 1)).
// Those are free of the variables, so their derivative is 0, not the chain
// rule's 0·0^(−1/2). An argument whose double value plainly changes with the
// variables is not simplified for that: only one that a sample cannot tell
// from a constant is.
// Memoised over the DAG for one call.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "eval/float_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/id_pages.hpp"
#include "kernel/pool.hpp"
#include "simplify/vanishing.hpp"

namespace quorvane {

class Dependence {
 public:
  Dependence(std::span<const ExprId> vars, ExprPool& pool);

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
  // Whether an argument has at most a few dozen distinct nodes: one that
  // cancels is written small, and the zero test of a larger one that sampling
  // could not tell from a constant (its values overflow) costs a good part
  // of a second. Calls nest, so an argument found larger is noted: one that
  // holds it is larger too, and its count stops there.
  bool small_argument(ExprId arg, const ExprPool& pool);
  // Whether arg need not be simplified to see whether it is constant: its
  // double values at two points that differ in the variables only differ by
  // more than rounding (complex values where a logarithm meets a negative
  // number, enclosures past the range of a double), so it moves; or it is
  // too large to be simplified at each call (a call of one argument, unless
  // any_size). The values of the nodes are kept from one argument to the next.
  bool needs_no_zero_test(ExprId arg, bool any_size, const ExprPool& pool);
  // Whether arg is f(u) for a function constant on no interval and an
  // argument u already found to move (not shown constant) in this walk.
  bool moves_with_its_argument(ExprId arg, const ExprPool& pool) const;
  // Gives a symbol its sample values.
  void bind_symbol(ExprId symbol);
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
    const uint8_t* b = dense_.find(raw(id));
    if (!b || !(*b & kKnown)) return std::nullopt;
    return Facts{bool(*b & kDepends), bool(*b & kZero)};
  }
  std::optional<Facts> known_private(ExprId id) const;
  void remember(ExprId id, Facts f);
  bool noted_large(ExprId id) const {
    if (ExprPool::is_private(id)) return false;
    const uint8_t* b = dense_.find(raw(id));
    return b && (*b & kLarge);
  }

  // Asked at every node: a gradient's hundred variables are looked up in a
  // set, the one variable of a derivative by a comparison.
  bool is_var(ExprId id) const {
    if (var_set_.empty()) return std::find(vars_.begin(), vars_.end(), id) != vars_.end();
    return var_set_.contains(id);
  }
  std::vector<ExprId> vars_;
  absl::flat_hash_set<ExprId> var_set_;
  // Asked at every child of every node: shared ids index paged bytes (kKnown,
  // kDepends, kZero); private ids go to a map.
  static constexpr uint8_t kKnown = 1, kDepends = 2, kZero = 4, kLarge = 8;
  IdPages<uint8_t> dense_;
  absl::flat_hash_map<ExprId, Facts> sparse_;
  VanishingTest vanishes_;
  // Two points of needs_no_zero_test that differ in the variables only, and the
  // values found there; one pair below 1, where powers stay small, one above,
  // where logarithms stay real.
  struct SamplePair {
    double from, width;
    F64Bindings here, moved;
    F64Memo here_values, moved_values;
  };
  static constexpr size_t kSamplePairs = 2;
  std::array<SamplePair, kSamplePairs> samples_{SamplePair{0.1, 0.2, {}, {}, {}, {}}, SamplePair{1.1, 0.6, {}, {}, {}, {}}};
  size_t bound_symbols_ = 0;
  absl::flat_hash_set<ExprId> moving_;  // arguments found to move
  std::vector<Frame> stack_;  // depends' walk, kept from one call to the next
};

}  // namespace quorvane
