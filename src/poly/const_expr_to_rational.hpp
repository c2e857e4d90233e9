#pragma once
// The exact value of a constant factor, which the conversion of an expression
// into a polynomial over Q needs for every term or factor free of its variable.
#include <gmpxx.h>

#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Exact value of a constant made of Integer (signed 64-bit), Rational, Mul and
// Pow with an Integer (signed 64-bit) exponent; nothing for every other node
// kind (a sum included: the conversion reads sums itself), for 0 to a negative
// power, and for a power whose value would exceed kMaxConstantBits bits, which
// would otherwise exhaust memory.
inline constexpr uint64_t kMaxConstantBits = uint64_t(1) << 22;
std::optional<mpq_class> const_expr_to_rational(const ExprPool& pool, ExprId id);

}  // namespace quorvane
