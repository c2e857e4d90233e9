#pragma once
// Two tidy-ups of an expanded RootSum: integer powers of square roots become
// powers of the radicand, and terms of a sum that differ only by a rational
// factor are merged. Both are total, walk each shared node once, and leave
// simplification to the caller.
#include "kernel/pool.hpp"

namespace quorvane {

// (√a)ⁿ for |n| ≥ 2: a^(n/2) for even n, a^⌊n/2⌋·√a for odd n.
ExprId rewrite_sqrt_powers(ExprId e, ExprPool& pool);

// In every sum, c₁·k + c₂·k → (c₁ + c₂)·k for rational c and the same
// non-numeric factors k; exponents are left alone.
ExprId collect_rational_multiples(ExprId e, ExprPool& pool);

}  // namespace quorvane
