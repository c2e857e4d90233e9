#include "simplify/rule_dispatch.hpp"

#include <bit>

namespace quorvane {

RuleDispatch::RuleDispatch(const RuleList& rules) {
  for (const auto& r : rules) {
    const NodeKindMask mask = r->kind_mask();
    for (size_t b = 0; b < kBits; ++b)
      if (mask & NodeKindMask(1u << b)) by_bit_[b].push_back(r.get());
  }
}

std::span<const Rule* const> RuleDispatch::for_kind(NodeKind k) const {
  return by_bit_[size_t(std::countr_zero(unsigned(kind_bit(k))))];
}

}  // namespace quorvane
