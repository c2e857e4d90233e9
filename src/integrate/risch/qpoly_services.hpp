#pragma once
// Small expression queries the rational-polynomial conversions rely on. They
// belong to the kernel and the integration front end; these local versions
// keep their contracts until those subsystems export them.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "kernel/pool.hpp"

namespace quorvane::poly_local {

// Value of an integer-valued constant built from Integer, Add, Mul and Pow
// (exponent 0..32); absent on i64 overflow, another kind, or depth exhausted.
std::optional<int64_t> expr_as_i64(ExprId id, const ExprPool& pool, uint32_t depth);

// Exact value of a constant made of Integer (i64), Rational, Mul and Pow with
// an Integer (i64) exponent. A power whose value would exceed kMaxConstantBits
// bits gives no value rather than exhausting memory.
inline constexpr uint64_t kMaxConstantBits = uint64_t(1) << 22;
std::optional<mpq_class> constant_rational_value(ExprId id, const ExprPool& pool);

using FreeOfMemo = std::unordered_map<uint32_t, bool>;
bool is_free_of_rec(ExprId id, ExprId var, const ExprPool& pool, FreeOfMemo& memo);

}  // namespace quorvane::poly_local
