#pragma once
// Doubles turned back into exact constants: a rational of small denominator,
// a rational multiple of √d or of n^(±1/4), or a sum of a rational and one or
// two surds, else the exact value of the double itself. Recognition alone is
// a guess; a constant enters an answer only through the checked form, which
// confirms the guess exactly or at 128-bit precision.
#include <cstdint>
#include <functional>
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// The canonical p/q (an Integer node when q divides p); q = 0 is an internal fault.
ExprId rational_from_i64s(ExprPool& pool, int64_t p, int64_t q);
// e for p/q = 1, (−1)·e for −1, else (p/q)·e.
ExprId scaled_by_rational(ExprPool& pool, int64_t p, int64_t q, ExprId e);

// Never fails: the first closed form of the fixed families within 1e-11
// relative, else the exact rational the double stands for (a Rational node
// even when integral); a non-finite v gives 0.
ExprId recognize_constant(ExprPool& pool, double v);

// The constant expression that is zero exactly when a candidate is right
// (c − reference, or q(c) for a root of q).
using ConstantResidual = std::function<ExprId(ExprId candidate)>;
// The recognised constant for v when its residual is exactly zero or, where
// it cannot be decided exactly, encloses zero in a ball of width below
// 2^−100·(1 + |v|) at 128 bits; none otherwise, and none for a non-finite v.
std::optional<ExprId> recognize_constant_checked(ExprPool& pool, double v, const ConstantResidual& residual);

}  // namespace quorvane
