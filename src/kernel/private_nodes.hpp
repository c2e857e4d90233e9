#pragma once
// Nodes a worker of a parallel run creates without sharing them. Node ids
// decide canonical order, so ids handed out in whatever order threads happen
// to intern would make a parallel result differ from one run to the next.
// Inside a PrivateScope, a node the pool lacks goes to the scope's own table
// under a private id: above every shared id, numbered in the order this
// worker created it, invisible to other workers. After the parallel phase the
// caller commits each worker's outputs in a fixed order; the nodes they reach
// are interned into the enclosing scope (or the shared pool), children first,
// so the ids they end up with depend on the input alone.
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

class PrivateNodes {
 public:
  // The nodes of `parent`, an enclosing scope that stays unchanged while this
  // one is in use, are visible here.
  PrivateNodes(ExprPool& pool, PrivateNodes* parent);
  PrivateNodes(PrivateNodes&& other) noexcept;
  PrivateNodes& operator=(PrivateNodes&&) = delete;
  ~PrivateNodes();

  // `id` as a node of the enclosing scope: a node of this scope is interned
  // there (once; later calls return the same id); any other id comes back as it is.
  ExprId commit(ExprId id);
  // The steps with every node they name committed, in order.
  void commit_steps(std::vector<RewriteStep>& steps);
  // `id` outside this scope: itself when it is not this scope's, its commit
  // when committed, nullopt otherwise. Interns nothing.
  std::optional<ExprId> visible_outside(ExprId id) const;

 private:
  friend class ExprPool;
  std::optional<ExprId> find(uint64_t hash, const ExprData& node) const;
  void add(uint64_t hash, ExprId id);

  ExprPool* pool_;  // null once moved from
  PrivateNodes* parent_;
  absl::flat_hash_map<uint64_t, absl::InlinedVector<ExprId, 1>> by_hash_;
  // Each node of this scope → its committed id, kUncommitted until then.
  absl::flat_hash_map<ExprId, ExprId> commits_;
};

// Makes `nodes` (null: none) the calling thread's scope while in scope; the
// previous one returns after.
class PrivateScope {
 public:
  explicit PrivateScope(PrivateNodes* nodes);
  ~PrivateScope();
  PrivateScope(const PrivateScope&) = delete;
  PrivateScope& operator=(const PrivateScope&) = delete;

 private:
  PrivateNodes* previous_;
};

// The calling thread's scope, or null.
PrivateNodes* current_private_nodes();

}  // namespace quorvane
