/*
 * Keeps a table of expression nodes that are private to one computation and moves chosen ones
 * outward when they are to be kept. A thread-local pointer names the table in force, and
 * PrivateScope switches it for a block. Nodes enter through add() as uncommitted; commit()
 * rebuilds an expression bottom-up with the parent table in force and records each node's outside
 * id, so later commits reuse it.
 */
#include "kernel/private_nodes.hpp"

#include <utility>

#include "kernel/children.hpp"

namespace quorvane {

namespace {

thread_local PrivateNodes* t_scope = nullptr;

// Marks a node in commits_ that has no outside id yet.
constexpr ExprId kUncommitted = expr_id(UINT32_MAX);

}  // namespace

// Scopes nest by saving the previous pointer, so they must end in reverse order on the thread that
// opened them. A null argument means no table is in force.
PrivateScope::PrivateScope(PrivateNodes* nodes) : previous_(t_scope) { t_scope = nodes; }
PrivateScope::~PrivateScope() { t_scope = previous_; }

PrivateNodes* current_private_nodes() { return t_scope; }

// Only outermost tables are counted: an inner one lives within its parent's life.
PrivateNodes::PrivateNodes(ExprPool& pool, PrivateNodes* parent) : pool_(&pool), parent_(parent) {
  if (!parent_) pool_->private_tables_.fetch_add(1, std::memory_order_relaxed);
}

// The source's pool_ becomes null so that its destructor does not lower private_tables_ a second
// time.
PrivateNodes::PrivateNodes(PrivateNodes&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      parent_(other.parent_),
      by_hash_(std::move(other.by_hash_)),
      commits_(std::move(other.commits_)) {}

PrivateNodes::~PrivateNodes() {
  if (pool_ && !parent_) pool_->private_tables_.fetch_sub(1, std::memory_order_relaxed);
}

std::optional<ExprId> PrivateNodes::find(uint64_t hash, const ExprData& node) const {
  auto it = by_hash_.find(hash);
  if (it == by_hash_.end()) return std::nullopt;
  // Different nodes can share a hash, so each candidate is compared in full.
  for (ExprId id : it->second)
    if (node_equal(pool_->node(id), node)) return id;
  return std::nullopt;
}

void PrivateNodes::add(uint64_t hash, ExprId id) {
  by_hash_[hash].push_back(id);
  commits_.emplace(id, kUncommitted);
}

// An id that is not private, or is private but not in this table, is returned unchanged. Only this
// table's own uncommitted nodes give nullopt.
std::optional<ExprId> PrivateNodes::visible_outside(ExprId id) const {
  if (!ExprPool::is_private(id)) return id;
  auto it = commits_.find(id);
  if (it == commits_.end()) return id;
  if (it->second == kUncommitted) return std::nullopt;
  return it->second;
}

ExprId PrivateNodes::commit(ExprId root) {
  if (auto done = visible_outside(root)) return *done;
  PrivateScope scope(parent_);
  auto pending = [&](ExprId id) { return !visible_outside(id).has_value(); };
  struct Item {
    ExprId id;
    bool ready;
  };
  // An explicit stack keeps deep expressions from exhausting the call stack.
  std::vector<Item> stack{{root, false}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    // A child shared by two parents can be pushed twice; the second visit finds it committed and
    // skips it.
    if (!pending(it.id)) continue;
    const ExprData& n = pool_->node(it.id);
    if (!it.ready) {
      // Pushed below its children, so it comes up again only after they are committed, which makes
      // the dereference of visible_outside(c) below valid.
      stack.push_back({it.id, true});
      for_each_child(n, Children::All, [&](ExprId c) {
        if (pending(c)) stack.push_back({c, false});
      });
      continue;
    }
    ChildList kids = children(n, Children::All);
    bool changed = false;
    for (ExprId& c : kids) {
      const ExprId outside = *visible_outside(c);
      changed = changed || outside != c;
      c = outside;
    }
    // Sums and products are sorted again: committed ids need not keep the private order.
    const ExprId out = changed ? with_children(*pool_, it.id, kids, Children::All) : pool_->intern(ExprData(n));
    // The entry must exist, because only ids found in commits_ are pending.
    commits_.find(it.id)->second = out;
  }
  return *visible_outside(root);
}

// Replaces the ids in place; expressions shared between steps are rebuilt once, since commit()
// returns the recorded id.
void PrivateNodes::commit_steps(std::vector<RewriteStep>& steps) {
  for (RewriteStep& s : steps) {
    s.before = commit(s.before);
    s.after = commit(s.after);
    for (SideCondition& c : s.side_conditions) c.expr = commit(c.expr);
  }
}

}  // namespace quorvane
