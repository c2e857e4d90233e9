#include "simplify/rule_dispatch.hpp"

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
  }
}

}  // namespace quorvane
