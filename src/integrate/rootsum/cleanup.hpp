#pragma once
// Two tidy-ups of an expanded RootSum: integer powers of square roots become
// powers of the radicand, and terms of a sum that differ only by a constant
// factor in square roots are merged, the constants reduced. Both are total,
// walk each shared node once, and leave simplification to the caller.
#include "kernel/pool.hpp"

namespace quorvane {

// (√a)ⁿ for |n| ≥ 2: a^(n/2) for even n, a^⌊n/2⌋·√a for odd n.
ExprId rewrite_sqrt_powers(ExprId e, ExprPool& pool);

// In every sum, c₁·k + c₂·k → (c₁ + c₂)·k for constants c built from
// rationals by square roots (nested ones too) and the same non-constant
// factors k, each constant reduced to a sum of rational multiples of
// products of square roots (rootsum/radical_field.hpp); exponents are left
// alone.
ExprId collect_radical_multiples(ExprId e, ExprPool& pool);

}  // namespace quorvane
