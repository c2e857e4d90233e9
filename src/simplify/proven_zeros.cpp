#include "simplify/proven_zeros.hpp"

#include <absl/container/flat_hash_map.h>

#include <vector>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/pi.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// The rebuild behind with_proven_zeros, each node read once.
class ZeroConstants {
 public:
  explicit ZeroConstants(ExprPool& pool) : pool_(pool), pi_(pi_symbol(pool)), zero_(pool.integer_i32(0)) {}

  ExprId rebuilt(ExprId id) {
    if (auto it = done_.find(id); it != done_.end()) return it->second;
    budget_poll();
    const ExprId out = rebuild(id);
    done_.emplace(id, out);
    return out;
  }

 private:
  ExprId rebuild(ExprId id) {
    const ExprData& d = pool_.node(id);
    const NodeKind k = kind_of(d);
    if (k == NodeKind::Integer || k == NodeKind::Rational || k == NodeKind::Float || k == NodeKind::Symbol) return id;
    if (!varies(id)) {
      if (const std::optional<int> sign = decided_sign(id, pool_)) return *sign == 0 ? zero_ : id;
      // Undecided: a part proven zero inside may be what hides the answer
      // (tan(π + d) with d an exact zero is tan π).
      const ExprId inner = without_zero_parts(id);
      return inner != id && decided_sign(inner, pool_) == 0 ? zero_ : inner;
    }
    if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Pow && k != NodeKind::Func) return id;
    ChildList kids = children(d, Children::Operands);
    for (ExprId& c : kids) c = rebuilt(c);
    if (k == NodeKind::Add) {
      // The constant terms of a sum together (x² + sin(10^23 + π) + sin(10^23)).
      std::vector<ExprId> fixed, moving;
      for (ExprId c : kids) (varies(c) ? moving : fixed).push_back(c);
      if (fixed.size() > 1 && decided_sign(pool_.add(fixed), pool_) == 0)
        return moving.size() == 1 ? moving[0] : pool_.add(std::move(moving));
    }
    return with_children(pool_, id, kids, Children::Operands);
  }

  // A constant with every part that is proven zero written as 0, however
  // deep: read only below a constant whose own sign is undecided.
  ExprId without_zero_parts(ExprId id) {
    if (auto it = stripped_.find(id); it != stripped_.end()) return it->second;
    budget_poll();
    const ExprData& d = pool_.node(id);
    const NodeKind k = kind_of(d);
    ExprId out = id;
    if (k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Pow || k == NodeKind::Func) {
      ChildList kids = children(d, Children::Operands);
      for (ExprId& c : kids) {
        const NodeKind ck = pool_.kind(c);
        if (ck == NodeKind::Integer || ck == NodeKind::Rational || ck == NodeKind::Float || ck == NodeKind::Symbol) continue;
        c = decided_sign(c, pool_) == 0 ? zero_ : without_zero_parts(c);
      }
      out = with_children(pool_, id, kids, Children::Operands);
    }
    stripped_.emplace(id, out);
    return out;
  }

  // Whether a node holds a symbol other than pi.
  bool varies(ExprId id) {
    if (auto it = varying_.find(id); it != varying_.end()) return it->second;
    // The first question, at the root, reads every node below it.
    budget_poll();
    const ExprData& d = pool_.node(id);
    bool out = std::holds_alternative<node::Symbol>(d) && id != pi_;
    for (ExprId c : children(d, Children::All)) out = varies(c) || out;
    varying_.emplace(id, out);
    return out;
  }

  ExprPool& pool_;
  ExprId pi_, zero_;
  absl::flat_hash_map<ExprId, ExprId> done_, stripped_;
  absl::flat_hash_map<ExprId, bool> varying_;
};

}  // namespace

ExprId with_proven_zeros(ExprId e, ExprPool& pool) {
  if (!check_depth(pool, e)) return e;
  return ZeroConstants(pool).rebuilt(e);
}

}  // namespace quorvane
