#pragma once
// Per-symbol rational ranges, as the satisfiability decision reads comparisons
// between single symbols and rational constants, and their conjunction.
#include <gmpxx.h>

#include <optional>
#include <unordered_map>

#include "kernel/expr.hpp"

namespace quorvane {

struct BoundEnd {
  mpq_class value;
  bool strict;  // the value itself is excluded
};

// An absent end is unbounded on that side.
struct VarBounds {
  std::optional<BoundEnd> lower;
  std::optional<BoundEnd> upper;
  bool is_empty() const;
};

using BoundMap = std::unordered_map<ExprId, VarBounds>;

// The bounds of both sides holding together, or none when some symbol's range
// becomes empty (the conjunction is unsatisfiable).
std::optional<BoundMap> conjoin_bounds(BoundMap left, BoundMap right);

}  // namespace quorvane
