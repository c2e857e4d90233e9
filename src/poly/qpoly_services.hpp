#pragma once
// The exact value of a constant expression, which the rational-polynomial
// conversions and the Risch differential equations share.
#include <gmpxx.h>

#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane::poly_local {

// Exact value of a constant made of Integer (i64), Rational, Mul and Pow with
// an Integer (i64) exponent. A power whose value would exceed kMaxConstantBits
// bits gives no value rather than exhausting memory.
inline constexpr uint64_t kMaxConstantBits = uint64_t(1) << 22;
std::optional<mpq_class> constant_rational_value(ExprId id, const ExprPool& pool);

}  // namespace quorvane::poly_local
