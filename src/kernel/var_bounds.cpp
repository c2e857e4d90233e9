#include "kernel/var_bounds.hpp"

namespace quorvane {

bool VarBounds::is_empty() const {
  if (!lower || !upper) return false;
  int c = cmp(lower->value, upper->value);
  return c > 0 || (c == 0 && (lower->strict || upper->strict));
}

namespace {

// The tighter of two ends of the same side; `want` is +1 to keep the larger value.
std::optional<BoundEnd> tighter(std::optional<BoundEnd> a, std::optional<BoundEnd> b, int want) {
  if (!a) return b;
  if (!b) return a;
  int c = cmp(a->value, b->value) * want;
  if (c > 0) return a;
  if (c < 0) return b;
  a->strict = a->strict || b->strict;
  return a;
}

}  // namespace

std::optional<BoundMap> conjoin_bounds(BoundMap left, BoundMap right) {
  for (auto& [sym, r] : right) {
    auto it = left.find(sym);
    if (it == left.end()) {
      left.emplace(sym, std::move(r));
      continue;
    }
    VarBounds& l = it->second;
    VarBounds both{tighter(std::move(l.lower), std::move(r.lower), +1),
                   tighter(std::move(l.upper), std::move(r.upper), -1)};
    if (both.is_empty()) return std::nullopt;
    l = std::move(both);
  }
  return left;
}

}  // namespace quorvane
