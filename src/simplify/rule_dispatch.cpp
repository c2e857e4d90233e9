#include "simplify/rule_dispatch.hpp"

#include <bit>

namespace quorvane {

namespace {
size_t bit_index(NodeKind k) { return size_t(std::countr_zero(unsigned(kind_bit(k)))); }
}  // namespace

RuleDispatch::RuleDispatch(const RuleList& rules) {
  sticks_.fill(true);
  for (const auto& r : rules) {
    const NodeKindMask mask = r->kind_mask();
    for (size_t b = 0; b < kBits; ++b)
      if (mask & NodeKindMask(1u << b)) {
        by_bit_[b].push_back(r.get());
        sticks_[b] = sticks_[b] && r->declines_stick();
      }
  }
}

std::span<const Rule* const> RuleDispatch::for_kind(NodeKind k) const { return by_bit_[bit_index(k)]; }

bool RuleDispatch::declines_stick(NodeKind k) const { return sticks_[bit_index(k)]; }

}  // namespace quorvane
