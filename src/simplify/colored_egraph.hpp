#pragma once
// The equality store of the assumption pass: two partitions of expression ids,
// Base (true unconditionally) and Assumed (true under the caller's facts, and
// always coarser than Base). Nodes stay in the pool; only ids are stored.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

class RunControl;

// Union-find parent pointers; an id that is no key, or maps to itself, is a root.
class ParentMap {
 public:
  ExprId find(ExprId x);  // with full path compression
  void add_root(ExprId x) { parent_.try_emplace(x, x); }
  void link(ExprId root, ExprId new_parent) { parent_[root] = new_parent; }

 private:
  absl::flat_hash_map<ExprId, ExprId> parent_;
};

enum class Color : uint8_t { Base = 0, Assumed = 1 };

// Appends id and everything reachable from it (RootSum parts excepted) that
// `seen` lacks to `seen` and, in first-visit order, to `order`: the node order
// of a graph built from id. Stops early, with part of them, once `control`
// (when given) says so.
void collect_terms(ExprId id, const ExprPool& pool, absl::flat_hash_set<ExprId>& seen, std::vector<ExprId>& order,
                   RunControl* control = nullptr);
// Whether extraction, with every child its own class, gives back id itself
// (a sum or product out of canonical order, or of fewer than two terms, is
// rebuilt; a RootSum or private node is not vouched for).
bool extracts_to_itself(const ExprPool& pool, ExprId id);

class ColoredEGraph {
 public:
  // The graph of root's nodes; part of them once `control` (when given) stops.
  ColoredEGraph(ExprId root, const ExprPool& pool, RunControl* control = nullptr);

  // Adds id and everything reachable from it (RootSum parts excepted) to the node set.
  void add_term(ExprId id, const ExprPool& pool, RunControl* control = nullptr);
  // The node set in insertion order.
  const std::vector<ExprId>& nodes() const { return order_; }
  ParentMap& map(Color c) { return c == Color::Base ? base_ : assumed_; }
  ExprId find(Color c, ExprId x) { return map(c).find(x); }

  // The result's class supplies the root; Base merges are mirrored into Assumed.
  // Returns whether the classes were distinct in the color merged into.
  bool rewrite_merge(Color c, ExprId old_id, ExprId new_id);
  // The older (smaller) id's class keeps the root.
  bool congruence_merge(Color c, ExprId a, ExprId b);

  // Congruence closure in one color, at most 16 passes; stops early when
  // `control` says so. Returns whether anything merged.
  bool close_congruences(const ExprPool& pool, Color c, RunControl* control = nullptr);
  bool rebuild(const ExprPool& pool, RunControl* control = nullptr) {
    return close_congruences(pool, Color::Base, control);
  }

  // The term standing for x's class, built from the roots' nodes; a class met
  // again on its own path stands for itself. x itself once `control` (when
  // given) stops the walk.
  ExprId extract(ExprId x, ExprPool& pool, Color c, RunControl* control = nullptr);

 private:
  ParentMap base_;
  ParentMap assumed_;
  absl::flat_hash_set<ExprId> node_set_;
  std::vector<ExprId> order_;
};

}  // namespace quorvane
