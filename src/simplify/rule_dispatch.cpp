/*
 * Groups a rule list by node kind once, storing bare pointers, so the list must outlive the
 * dispatch.
 */
#include "simplify/rule_dispatch.hpp"

#include <algorithm>

#include "simplify/builtin_rules.hpp"

namespace quorvane {

RuleDispatch::RuleDispatch(const RuleList& rules) {
  for (size_t k = 0; k < kKinds; ++k) {
    const NodeKindMask bit = kind_bit(NodeKind(k));
    sticks_[k] = true;
    for (const auto& r : rules)
      if (r->kind_mask() & bit) {
        by_kind_[k].push_back(r.get());
        sticks_[k] = sticks_[k] && r->declines_stick();
      }
    // Gates are read at sums, products, powers and calls only.
    const NodeKind kind = NodeKind(k);
    if (kind != NodeKind::Add && kind != NodeKind::Mul && kind != NodeKind::Pow && kind != NodeKind::Func) continue;
    for (const Rule* r : by_kind_[k]) gates_[k].push_back(builtin_operand_gate(*r));
    // Gates run parallel to by_kind_[k] by index; an all-zero row is cleared, so an empty row
    // means every rule is asked.
    if (std::ranges::all_of(gates_[k], [](uint8_t g) { return g == 0; })) gates_[k].clear();
  }
}

}  // namespace quorvane
