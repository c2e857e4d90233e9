#pragma once
// The unilateral Z transform X(z) = Σ_{n≥0} a[n]·z^(−n) of a sequence written
// in n, by a table of closed forms combined with linearity, constant factors,
// the scaling theorem (b^n·x[n] ↦ X(z/b)) and the differentiation theorem
// (n^k·x[n] ↦ (−z·d/dz)^k X). Whatever the rules do not cover is refused.
#include <cstdint>

#include "transform/z_error.hpp"

namespace quorvane {

// The deepest nesting of sums and products the rules descend into.
inline constexpr uint32_t kZMaxDepth = 32;
// The largest k of a factor n^k that the differentiation theorem expands.
inline constexpr uint64_t kZMaxPower = 64;

ZResult z_transform(ExprId a, ExprId n, ExprId z, ExprPool& pool);
// The inverse, for rational X(z) (see inverse_z_transform.cpp).
ZResult inverse_z_transform(ExprId x, ExprId z, ExprId n, ExprPool& pool);

}  // namespace quorvane
